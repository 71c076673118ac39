// The sound pack: every score (*.score) and every effect recipe (*.recipe, `effect NAME.mp3`)
// under the source folder becomes one MP3 file in the output folder. A sound is made again only
// when what it is made from changed (its score or recipes, the recipes it strikes, the sound
// font, lame, this tool); the rest is kept from the last run. The output folder also gets
// "levels.txt": length, peak, RMS and end samples of each sound as it was mastered.
//
//   soundgen::PackOptions o{.src = "assets/sound-src", .out = "build/sounds",
//                           .soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
//   soundgen::PackResult r;
//   bool ok = soundgen::buildPack(o, r);  // r.rendered, r.cached, r.errors
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Recipe.h"
#include "Score.h"

namespace soundgen {

struct PackOptions {
    std::filesystem::path src, out;
    std::string soundfont;
    std::string lame = "lame";
    unsigned jobs = 4;
    bool keepWav = false;  // also leave each master as NAME.wav in out/wav (for listening)
};

struct PackResult {
    int rendered = 0, cached = 0;
    uint64_t bytes = 0;              // all MP3 files of the pack
    std::vector<std::string> names;  // every file of the pack
    std::vector<std::string> errors;
};

struct Sources {
    RecipeBook book;
    std::vector<Score> scores;
};

// Reads every recipe and score under `src` (in path order) and checks them together.
bool readSources(const std::filesystem::path& src, Sources& sources,
                 std::vector<std::string>& errors);

bool buildPack(const PackOptions& options, PackResult& result);

// Encodes a mono master with lame (no tags beyond lame's own header): the file's bytes depend
// only on the samples, the rate and the bit rate.
bool encodeMp3(const std::string& lame, const std::vector<float>& samples, int rate, int kbps,
               const std::filesystem::path& wavTemp, const std::filesystem::path& mp3,
               uint64_t ditherSeed, std::string& error);

}  // namespace soundgen
