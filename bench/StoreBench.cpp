// Reads of the key-value store, as the game polls it every frame ("viewScale", "scaleRate",
// "banner_pos_top"), with the store holding the game's keys and a few of the host's; the host's
// key writes as its native methods make them (the time on the host's thread: one key, and one
// banner change of three keys); the game's own write with its synchronous flush; and one write
// by the store's writer thread. The file lives on the build's disk (set VEL_BENCH_TMP to measure
// another one; on tmpfs an fsync costs nothing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/KeyValueStore.h"

namespace {

namespace fs = std::filesystem;

void fill(eng::KeyValueStore& store) {
    for (const char* key : {"rectads", "viewScale", "banner_pos_top", "AllowApplovin",
                            "host_consent_given", "host_first_launch", "host_session_count"})
        store.setBoolForKey(key, true);
    store.setFloatForKey("scaleRate", 0.85f);
    store.setFloatForKey("host_last_ad_time", 1234.5f);
}

eng::KeyValueStore& filledStore() {
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    store.close();
    fill(store);
    return store;
}

void BM_StoreReadBool(benchmark::State& state) {
    eng::KeyValueStore& store = filledStore();
    for (auto _ : state) {
        bool v = store.getBoolForKey("viewScale");
        benchmark::DoNotOptimize(v);
    }
    store.close();
}
BENCHMARK(BM_StoreReadBool);

void BM_StoreReadFloat(benchmark::State& state) {
    eng::KeyValueStore& store = filledStore();
    for (auto _ : state) {
        float v = store.getFloatForKey("scaleRate");
        benchmark::DoNotOptimize(v);
    }
    store.close();
}
BENCHMARK(BM_StoreReadFloat);

// The filled store opened on a file of its own on a real disk (not tmpfs, where fsync is free).
struct FileStore {
    fs::path folder;
    eng::KeyValueStore& store;
    FileStore() : store(eng::KeyValueStore::get()) {
        const char* root = std::getenv("VEL_BENCH_TMP");
        folder = fs::path(root && *root ? root : fs::current_path().c_str()) /
                 ("store-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        store.close();
        store.open(folder / "store.json");
        fill(store);
    }
    ~FileStore() {
        store.close();
        fs::remove_all(folder);
    }
};

// One key written as the host's native method writes it (nativeSetBool): set, and the store's
// writer thread asked to write the file. The writer's writes go on meanwhile and are not counted.
void BM_StoreHostWrite(benchmark::State& state) {
    FileStore f;
    bool value = false;
    for (auto _ : state) {
        value = !value;
        f.store.setBoolForKey("banner_pos_top", value);
        f.store.flushSoon();
    }
    f.store.finishWrites();
}
BENCHMARK(BM_StoreHostWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One banner change: AppActivity.onBannerChanged's three writes, rate first.
void BM_StoreHostBannerChange(benchmark::State& state) {
    FileStore f;
    bool value = false;
    for (auto _ : state) {
        value = !value;
        f.store.setFloatForKey("scaleRate", value ? 0.9f : 0.85f);
        f.store.flushSoon();
        f.store.setBoolForKey("banner_pos_top", value);
        f.store.flushSoon();
        f.store.setBoolForKey("viewScale", value);
        f.store.flushSoon();
    }
    f.store.finishWrites();
}
BENCHMARK(BM_StoreHostBannerChange)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the host's write cost before the writer thread, and what the game's own writes still cost
// on the game's thread: set, then flush (two fsyncs and a rename).
void BM_StoreGameWrite(benchmark::State& state) {
    FileStore f;
    bool value = false;
    for (auto _ : state) {
        value = !value;
        f.store.setBoolForKey("level_2_done", value);
        f.store.flush();
    }
}
BENCHMARK(BM_StoreGameWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One write of the map by the writer thread, asked and waited for: what a burst costs the disk.
void BM_StoreWriterWrite(benchmark::State& state) {
    FileStore f;
    eng::detail::storeWriteDelay() = std::chrono::milliseconds(0);
    bool value = false;
    for (auto _ : state) {
        value = !value;
        f.store.setBoolForKey("viewScale", value);
        f.store.flushSoon();
        f.store.finishWrites();
    }
    eng::detail::storeWriteDelay() = eng::KeyValueStore::kDefaultWriteDelay;
}
BENCHMARK(BM_StoreWriterWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
