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

struct Drawing {
    std::string picture;  // the manifest name
    std::string entry;    // the index key that draws it
    std::string index;    // the index file, relative to the sources folder
    int w = 0, h = 0;
    // The document librsvg renders, scaled from its own size to the picture's: the expanded
    // source for a fill; for contain, or with a layer under it, a document of the picture's size
    // holding that layer and the source as nested <svg> elements in the padded box.
    std::string svg;
    std::string file;  // the source, relative to the sources folder (for messages)
    json made;  // what the picture is made from: a hash of the document, size, fit, pad, under
};

// Expands every index under `root` against the manifest. Errors (keys the manifest lacks or
// that are defined twice, missing members, unknown variables, missing or too deeply nested
// includes) and warnings (a fill whose viewBox has another aspect than its picture) go to
// `report`; a picture whose expansion failed has no drawing. A missing `root` has no sources.
std::map<std::string, Drawing> loadSources(const fs::path& root, const Manifest& manifest,
                                           Report& report);

}  // namespace artgen
