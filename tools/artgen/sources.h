// The picture sources under assets/art-src: index files (*.json, any depth) saying which SVG
// draws which manifest picture, with template variables, family members, fit, pad and an
// optional layer under the drawing. assets/art-src/README.md describes the format; this turns it
// into one Drawing per manifest picture, expanded and ready for librsvg.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "manifest.h"

namespace artgen {

// One SVG document of a drawing and the part of the picture it is drawn onto.
struct Layer {
    enum class Place {
        stretch,  // the document's own size scaled to the whole picture, as rsvg-convert -w -h
        meet,     // its viewBox scaled uniformly into the viewport, centred
        none,     // its viewBox scaled to the viewport exactly
    };
    std::string svg;   // expanded text; for meet and none the root's size attributes are gone
    std::string file;  // the source, relative to the sources folder (for messages)
    double x = 0, y = 0, w = 0, h = 0;
    Place place = Place::stretch;
};

struct Drawing {
    std::string picture;  // the manifest name
    std::string entry;    // the index key that draws it
    std::string index;    // the index file, relative to the sources folder
    int w = 0, h = 0;
    std::vector<Layer> layers;  // drawn in order, the first at the bottom
    json made;  // what the picture is made from: a hash of the layers, size, fit, pad, under
};

// Expands every index under `root` against the manifest. Errors (keys the manifest lacks or
// that are defined twice, missing members, unknown variables, missing or too deeply nested
// includes) and warnings (a fill whose viewBox has another aspect than its picture) go to
// `report`; a picture whose expansion failed has no drawing. A missing `root` has no sources.
std::map<std::string, Drawing> loadSources(const fs::path& root, const Manifest& manifest,
                                           Report& report);

// The template language on its own: expands `file` with `vars` ({{name}}, {{> include}}).
// Returns false with the reason in `why`; `root` bounds the files an include may name.
bool expandTemplate(const fs::path& root, const fs::path& file,
                    const std::map<std::string, std::string>& vars, std::string& out,
                    std::string& why);

}  // namespace artgen
