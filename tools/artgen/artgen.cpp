// artgen builds the art pack: it reads the asset manifest (one JSON file per scene or panel) and
// writes every picture, sound, particle file and font the game loads into one flat output
// folder. A picture that an index under the sources folder draws is rendered from its SVG with
// librsvg at exactly the manifest's size; any other is a labelled placeholder. A file of the same
// name in an art folder is copied instead of either (the first --art folder that has it wins).
//
//   artgen --manifest assets/manifest --particles assets/particles --sources assets/art-src
//          --art assets/art [--art MORE] --font DejaVuSans.ttf --out build/assets
//          [--lame /usr/bin/lame] [--jobs N] [--placeholder-art] [--only PATTERN]
//   artgen --check --manifest assets/manifest --art assets/art --out build/assets
//          [--max-picture-bytes N]
//   artgen --sheet docs/art-sheet.png --manifest assets/manifest --font F --out build/assets
//
// Each picture made is kept with what it was made from (.artgen-state.json in the pack): a run
// remakes only the pictures whose expanded source, size, fit, pad or card changed, on --jobs
// workers. --only PATTERN (a glob with * or ?, else a part of the name) makes just the matching
// pictures and touches nothing else in the pack, for previewing one drawing. --placeholder-art
// makes the labelled pack whatever the sources draw.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pack.h"

int main(int argc, char** argv) {
    artgen::Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "artgen: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--check")
            opt.check = true;
        else if (arg == "--placeholder-art")
            opt.placeholderArt = true;
        else if (arg == "--manifest")
            opt.manifest = value();
        else if (arg == "--particles")
            opt.particles = value();
        else if (arg == "--sources")
            opt.sources = value();
        else if (arg == "--art")
            opt.art.push_back(value());
        else if (arg == "--font")
            opt.font = value();
        else if (arg == "--out")
            opt.out = value();
        else if (arg == "--sheet")
            opt.sheet = value();
        else if (arg == "--only")
            opt.only = value();
        else if (arg == "--lame")
            opt.lame = value();
        else if (arg == "--jobs")
            opt.jobs = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
        else if (arg == "--max-picture-bytes")
            opt.maxPictureBytes = std::strtoull(value().c_str(), nullptr, 10);
        else {
            std::fprintf(stderr, "artgen: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    const bool makeSheet = !opt.sheet.empty();
    if (opt.manifest.empty() || opt.out.empty() || (makeSheet && opt.font.empty()) ||
        (!opt.check && !makeSheet && (opt.particles.empty() || opt.font.empty()))) {
        std::fprintf(stderr,
                     "usage: artgen [--check [--max-picture-bytes N] | --sheet PNG] --manifest "
                     "DIR --out DIR [--particles DIR --sources DIR --art DIR... --font FILE "
                     "--lame PATH --jobs N --placeholder-art --only PATTERN]\n");
        return 2;
    }
    const int status = opt.check   ? artgen::check(opt)
                       : makeSheet ? artgen::sheet(opt)
                                   : artgen::generate(opt);
    std::fflush(stdout);  // before a sanitizer's exit-time report could cut it off
    return status;
}
