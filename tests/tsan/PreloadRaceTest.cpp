// The texture preloader under ThreadSanitizer: workers read and decode pictures while the main
// thread loads them (some ready, some in flight, some not started), collects what has arrived,
// reads pixels still on their way, clears the cache mid-way and moves the asset root. Any data race
// or lock-order problem fails it, and so does a preloaded picture that differs from a plain load. A
// plain program (exit status 0 or 1).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/ImageWriter.h"
#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace {

int gFailures = 0;
void check(bool ok, const std::string& what) {
    if (ok) return;
    ++gFailures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

bool samePicture(eng::Texture* a, eng::Texture* b) {
    return a && b && a->width() == b->width() && a->height() == b->height() &&
           a->pixels() == b->pixels();
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    eng::log::setEcho(false);
    const char* tmp = std::getenv("VEL_TEST_TMP");
    const fs::path root = fs::path(tmp && *tmp ? tmp : fs::temp_directory_path().string()) /
                          ("preload-race-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);

    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        const int w = 64 + i * 9, h = 48 + i * 3;
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (size_t p = 0; p < rgba.size(); ++p) rgba[p] = uint8_t((p * 31 + size_t(i)) % 251);
        for (size_t p = 3; p < rgba.size(); p += 4) rgba[p] = 255;
        names.push_back("p" + std::to_string(i) + ".png");
        check(eng::writePng(root / names.back(), w, h, rgba), "writes " + names.back());
    }
    names.push_back("missing.png");
    eng::assets::setRoot(root);

    eng::TextureCache plain;
    std::vector<eng::Texture*> expected;
    for (const auto& name : names) expected.push_back(plain.load(name));

    eng::TextureCache cache;
    for (int round = 0; round < 6; ++round) {
        cache.preload(names);
        if (round % 3 == 1) {
            cache.clear();  // with pictures queued and being decoded
            cache.preload(names);
        }
        if (round % 3 == 2) eng::assets::setRoot(root);  // the same folder, set again meanwhile
        // Every other name first, then the rest: a mix of ready, in-flight and queued ones.
        std::vector<eng::Texture*> firstHalf;
        for (size_t i = 0; i < names.size(); i += 2) firstHalf.push_back(cache.load(names[i]));
        cache.collect();  // what has arrived meanwhile; the rest is waited for when read
        for (size_t i = 0; i < names.size(); i += 2)
            check(samePicture(firstHalf[i / 2], expected[i]), "round picture " + names[i]);
        for (size_t i = 1; i < names.size(); i += 2)
            check(samePicture(cache.load(names[i]), expected[i]), "round picture " + names[i]);
        check(cache.pendingPreloads() == 0, "nothing left pending");
        check(cache.picturesOnTheirWay() == 0, "every picture read has arrived");
        cache.clear();
        // The next round starts with these on their way (and its clear finds some still so).
        if (round % 2 == 0)
            for (const auto& name : names) cache.load(name);
    }
    cache.preload(names);  // the cache ends with workers busy

    fs::remove_all(root);
    if (gFailures == 0) std::printf("tsan_preload_race: ok\n");
    return gFailures ? 1 : 0;
}
