// soundgen makes the game's music and sound effects at build time: scores (text, in sargam) are
// played by libfluidsynth with a General MIDI sound font over a synthesised tanpura drone and
// struck instruments; effects are synthesised from recipes; lame encodes each as MP3.
//
//   soundgen --src assets/sound-src --out build/sounds --soundfont FluidR3_GM.sf2
//            [--lame /usr/bin/lame] [--jobs N] [--keep-wav]
//   soundgen --check --src assets/sound-src      (reads and checks every source, renders none)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Pack.h"

int main(int argc, char** argv) {
    soundgen::PackOptions o;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "soundgen: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--src")
            o.src = value();
        else if (arg == "--out")
            o.out = value();
        else if (arg == "--soundfont")
            o.soundfont = value();
        else if (arg == "--lame")
            o.lame = value();
        else if (arg == "--jobs")
            o.jobs = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
        else if (arg == "--keep-wav")
            o.keepWav = true;
        else if (arg == "--check")
            check = true;
        else {
            std::fprintf(stderr,
                         "usage: soundgen --src DIR --out DIR --soundfont FILE [--lame PATH] "
                         "[--jobs N] [--keep-wav]\n       soundgen --check --src DIR\n");
            return 2;
        }
    }
    if (o.src.empty() || (!check && (o.out.empty() || o.soundfont.empty()))) {
        std::fprintf(stderr, "soundgen: --src, --out and --soundfont are needed\n");
        return 2;
    }
    if (check) {
        soundgen::Sources sources;
        std::vector<std::string> errors;
        const bool ok = soundgen::readSources(o.src, sources, errors);
        for (const std::string& e : errors) std::fprintf(stderr, "soundgen: %s\n", e.c_str());
        if (ok)
            std::printf("soundgen: %zu scores and %zu recipes read\n", sources.scores.size(),
                        sources.book.recipes.size());
        return ok ? 0 : 1;
    }
    const auto start = std::chrono::steady_clock::now();
    soundgen::PackResult r;
    const bool ok = soundgen::buildPack(o, r);
    for (const std::string& e : r.errors) std::fprintf(stderr, "soundgen: %s\n", e.c_str());
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soundgen: %zu sounds (%d made, %d unchanged), %.2f MB, in %.1f s\n",
                r.names.size(), r.rendered, r.cached, r.bytes / 1e6, secs);
    return ok ? 0 : 1;
}
