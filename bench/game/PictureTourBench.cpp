// Picture memory over a tour of every screen and all ten levels, twice (tests/support/
// PictureTour.h): per screen, the picture bytes the engine holds at the end of its stay and the
// most after any of its frames, the pictures decoded during its stay and the process's resident
// memory; the budget and the bound it must hold. Headless, so every picture's
// bytes are CPU bytes; in a window the GPU copies count instead, the CPU ones dropped.
//
//     game_bench --benchmark_filter=PictureTour
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "GameDriver.h"
#include "PictureTour.h"
#include "engine/Log.h"

namespace {

void BM_PictureTour(benchmark::State& state) {
    eng::log::setEcho(false);
    PictureTour tour;
    for (auto _ : state) {
        GameDriver game(DriverOptions{.seed = 5, .assets = {}, .store = {}});
        tour = PictureTour{};
        tour.run(game);
    }
    std::printf("%-16s %12s %12s %12s %9s\n", "scene", "held MiB", "peak MiB", "RSS MiB",
                "decoded");
    const auto mib = [](size_t bytes) { return double(bytes) / (1024.0 * 1024.0); };
    for (const PictureTour::Row& row : tour.rows)
        std::printf("%-16s %12.1f %12.1f %12.1f %9llu\n", row.scene.c_str(), mib(row.heldBytes),
                    mib(row.peakBytes), mib(row.residentBytes), (unsigned long long)row.decodes);
    std::string heaviest;
    const size_t bound = PictureTour::boundBytes(&heaviest);
    std::printf("budget %.1f MiB; bound (%s with its preload, plus the shared): %.1f MiB\n",
                mib(eng::TextureCache::get().budget()), heaviest.c_str(), mib(bound));
    state.counters["peak_held_MiB"] = mib(tour.peakBytes);
    state.counters["peak_budgeted_MiB"] = mib(tour.peakBudgetedBytes);
    state.counters["end_RSS_MiB"] = mib(PictureTour::residentBytes());
}
BENCHMARK(BM_PictureTour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
