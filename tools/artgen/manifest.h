// The asset manifest: one JSON file per scene or panel (assets/manifest/<Group>.json) naming
// every picture, sound, particle file and font the game loads, each picture with its size and
// the look of its labelled placeholder. Families ({"family": "X%d.png", "from": a, "to": b})
// stand for one entry per number.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace artgen {

using nlohmann::json;

enum class Kind { picture, sound, particle, font };
enum class Shape { rect, roundrect, circle, ellipse };

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// A picture's size and its placeholder's look.
struct Picture {
    int w = 0, h = 0;
    Shape shape = Shape::rect;
    Rgb color;
    int opacity = 255;  // 0..255, the whole picture
    bool soft = false;  // alpha falls off from the centre (particle textures)
    bool label = true;  // draw the name in the middle
    float hollow = 0;   // > 0: only a band of this fraction of the smaller side (a frame or rim)
};

struct Sound {
    double seconds = 0;
    double hz = 0;
    std::vector<double> melody;  // notes in Hz, repeated until `seconds`; empty: one tone
    double noteSeconds = 0.4;
};

struct Entry {
    Kind kind = Kind::picture;
    std::string name;
    std::string from;    // the manifest file that named it first
    std::string family;  // the family pattern it belongs to, or empty
    int member = 1;      // its number in the family (1 for a single picture)
    json def;            // the entry as written (families expanded), used to compare duplicates
    Picture picture;
    Sound sound;
};

// A family of pictures as the manifest writes it.
struct Family {
    std::string from;  // the manifest file
    int first = 0, last = 0;
    std::vector<std::string> names;  // member `first + k` is names[k]
};

struct Manifest {
    std::vector<Entry> entries;  // sorted by name, each name once
    // Manifest file stem -> its pictures (families expanded), in manifest order, each once.
    std::map<std::string, std::vector<std::string>> picturesByGroup;
    std::map<std::string, Family> families;  // by pattern ("Dressup_Dress%d.png")

    const Entry* find(const std::string& name) const;
};

// Reads every *.json of `dir`. Names may repeat across files only with identical definitions.
Manifest loadManifest(const fs::path& dir, Report& report);

std::optional<Rgb> parseColor(const std::string& text);

}  // namespace artgen
