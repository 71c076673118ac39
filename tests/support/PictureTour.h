// A tour of every screen and all ten activities, the way a child goes through them: the real
// start-up (splash, then the main menu), the level map, each level in turn (its pictures decoded
// ahead while the map waits, as the map does when a level is chosen) and back to the map, the
// main menu again; twice. After every frame it records the picture bytes the engine holds (every
// picture asked for so far decoded, as if the workers were done at once: the most it can be) and
// those the picture budget counts, and at the end of each screen a row with that screen's
// figures, the pictures decoded during its stay and the process's resident memory. The picture
// memory test checks the rows against the budget and the art pack's lists; the tour benchmark
// prints them.
//
//     PictureTour tour;
//     tour.run(game);
//     for (const PictureTour::Row& row : tour.rows) ...
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "GameDriver.h"
#include "LevelRoutes.h"
#include "engine/Assets.h"
#include "engine/Image.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

struct PictureTour {
    struct Row {
        std::string scene;        // the class of the scene's layer
        size_t heldBytes;         // pictures held at the end of its stay (CPU and GPU)
        size_t peakBytes;         // the most held after any frame of its stay
        size_t residentBytes;     // the process's resident memory at the end of its stay
        uint64_t decodes;         // pictures decoded from their files during its stay
        size_t outsidePeakBytes;  // the most held beyond the budget's count (labels, targets)
    };
    std::vector<Row> rows;
    size_t peakBytes = 0;          // over the whole tour, after every frame
    size_t peakBudgetedBytes = 0;  // what the budget counts, the same way

    static constexpr double kStaySeconds = 3.0;     // in each activity
    static constexpr double kMapSeconds = 1.0;      // on the level map between levels
    static constexpr double kPreloadSeconds = 0.4;  // the map's wait after a level is chosen

    void run(GameDriver& game, int rounds = 2) {
        eng::Director::get().setFrameObserver([this](double) { sample(); });
        game.wait(6.0);  // the splash, then the main menu
        record(game);
        for (int round = 0; round < rounds; ++round) {
            game.show(routes::levelMapScene());
            game.wait(kMapSeconds);
            record(game);
            for (int level = 1; level <= 10; ++level) {
                routes::preloadActivity(level);
                game.wait(kPreloadSeconds);
                game.startLevel(level);
                game.wait(kStaySeconds);
                record(game);
                game.show(routes::levelMapScene());
                game.wait(kMapSeconds);
                record(game);
            }
            game.show(routes::mainMenuScene());
            game.wait(kMapSeconds);
            record(game);
        }
        eng::Director::get().setFrameObserver({});
    }

    static size_t heldNow() { return eng::TextureCache::get().heldBytes().total(); }

    // The process's resident memory, from /proc (0 where there is none).
    static size_t residentBytes() {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0, resident = 0;
        if (!(statm >> pages >> resident)) return 0;
        return resident * size_t(::sysconf(_SC_PAGESIZE));
    }

    // Bytes of the pictures a list file of the art pack names (width x height x 4 each, from
    // their headers).
    static size_t listBytes(const std::string& listFile) {
        std::vector<std::string> names;
        return namesBytes(listNames(listFile, names));
    }
    static std::vector<std::string>& listNames(const std::string& listFile,
                                               std::vector<std::string>& names) {
        auto bytes = eng::assets::readFile(listFile);
        if (!bytes) return names;
        std::string line;
        for (unsigned char c : *bytes) {
            if (c == '\n') {
                if (!line.empty()) names.push_back(line);
                line.clear();
            } else if (c != '\r') {
                line += char(c);
            }
        }
        if (!line.empty()) names.push_back(line);
        return names;
    }
    static size_t namesBytes(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        size_t sum = 0;
        for (const std::string& name : names) {
            auto head = eng::assets::source()->readHead(name, 33);
            if (!head) continue;
            if (auto header = eng::readPngHeader(*head))
                sum += size_t(header->width) * size_t(header->height) * 4;
        }
        return sum;
    }

    // The bound the tour's bytes must stay under: the heaviest scene's own pictures (its list
    // "<class>.preload") with what it decodes ahead (the splash: the navigation screens; the
    // map: the level chosen), plus the shared pictures. `heaviest` names that scene.
    static size_t boundBytes(std::string* heaviest = nullptr) {
        const std::vector<std::string> navigation = {
            "MainScreen.preload",     "LevelScreen.preload", "setting_penal.preload",
            "ExitPopoupView.preload", "Particle.preload",    "shared.preload"};
        size_t most = 0;
        const auto weigh = [&](const std::string& scene, const std::vector<std::string>& lists) {
            std::vector<std::string> names;
            listNames(scene + ".preload", names);
            for (const std::string& list : lists) listNames(list, names);
            const size_t bytes = namesBytes(names);
            if (bytes > most && heaviest) *heaviest = scene;
            most = std::max(most, bytes);
        };
        weigh("StartScreen", navigation);
        weigh("MainScreen", {});
        for (const char* activity : kActivities) {
            weigh("LevelScreen", {std::string(activity) + ".preload"});
            weigh(activity, {});
        }
        return most + listBytes("shared.preload");
    }
    static constexpr const char* kActivities[] = {
        "TempleInside", "ArtiView",   "TempleOutSide", "Dressup",   "CleaningView",
        "LadduView",    "MantraView", "BhajanView",    "ThaliView", "MiniGame"};

  private:
    void sample() {
        // Counted as if every picture asked for were decoded at once: the most it can be.
        eng::TextureCache::get().finishPictures();
        eng::TextureCache::get().finishPreloads();
        const size_t now = heldNow();
        peakBytes = std::max(peakBytes, now);
        stayPeak_ = std::max(stayPeak_, now);
        const size_t budgeted = eng::TextureCache::get().budgetedBytes();
        peakBudgetedBytes = std::max(peakBudgetedBytes, budgeted);
        stayOutsidePeak_ = std::max(stayOutsidePeak_, now > budgeted ? now - budgeted : 0);
    }
    void record(GameDriver& game) {
        const uint64_t decodes = eng::TextureCache::get().decodes();
        rows.push_back({game.sceneName(), heldNow(), stayPeak_, residentBytes(),
                        decodes - decodesBefore_, stayOutsidePeak_});
        stayPeak_ = stayOutsidePeak_ = 0;
        decodesBefore_ = decodes;
    }
    size_t stayPeak_ = 0;
    size_t stayOutsidePeak_ = 0;
    uint64_t decodesBefore_ = 0;
};
