// Frame times over the picture tour's route (tests/support/PictureTour.h: the start-up, then the
// level map and every level in turn with its pictures decoded ahead for 0.4 s, twice), with the
// pictures decoded as the game decodes them: on the worker threads, while frames go on. The
// memory tour (BM_PictureTour) waits for every picture after each frame to count its bytes; this
// one does not wait, so a frame that shares its core with a decoding worker shows it. Run it on
// one pinned core (scripts/one-core) for a phone's single slow core.
//
//     taskset -c 3 game_bench --benchmark_filter=PictureTourFrames
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "GameDriver.h"
#include "LevelRoutes.h"
#include "PictureTour.h"
#include "engine/Director.h"
#include "engine/Log.h"

namespace {

struct FrameTally {
    int64_t frames = 0;
    int64_t overBudget = 0;  // over 16.7 ms
    double slowest = 0;
    double total = 0;
    void add(double seconds) {
        ++frames;
        total += seconds;
        if (seconds > 1.0 / 60.0) ++overBudget;
        slowest = std::max(slowest, seconds);
    }
};

// The route of PictureTour::run, every frame's time noted.
FrameTally tourFrames(GameDriver& game) {
    FrameTally tally;
    eng::Director::get().setFrameObserver([&tally](double seconds) { tally.add(seconds); });
    game.wait(6.0);  // the splash, then the main menu
    for (int round = 0; round < 2; ++round) {
        game.show(routes::levelMapScene());
        game.wait(PictureTour::kMapSeconds);
        for (int level = 1; level <= 10; ++level) {
            routes::preloadActivity(level);
            game.wait(PictureTour::kPreloadSeconds);
            game.startLevel(level);
            game.wait(PictureTour::kStaySeconds);
            game.show(routes::levelMapScene());
            game.wait(PictureTour::kMapSeconds);
        }
        game.show(routes::mainMenuScene());
        game.wait(PictureTour::kMapSeconds);
    }
    eng::Director::get().setFrameObserver({});
    return tally;
}

void BM_PictureTourFrames(benchmark::State& state) {
    eng::log::setEcho(false);
    FrameTally tally;
    for (auto _ : state) {
        GameDriver game(DriverOptions{.seed = 5, .assets = {}, .store = {}});
        tally = tourFrames(game);
    }
    state.counters["frames"] = double(tally.frames);
    state.counters["over_16_7ms"] = double(tally.overBudget);
    state.counters["slowest_ms"] = tally.slowest * 1e3;
    state.counters["mean_ms"] = tally.frames ? tally.total / double(tally.frames) * 1e3 : 0.0;
}
BENCHMARK(BM_PictureTourFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
