// Reads of the key-value store, as the game polls it every frame ("viewScale", "scaleRate",
// "banner_pos_top"), with the store holding the game's keys and a few of the host's.
#include <benchmark/benchmark.h>

#include "engine/KeyValueStore.h"

namespace {

eng::KeyValueStore& filledStore() {
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    store.close();
    for (const char* key : {"rectads", "viewScale", "banner_pos_top", "AllowApplovin",
                            "host_consent_given", "host_first_launch", "host_session_count"})
        store.setBoolForKey(key, true);
    store.setFloatForKey("scaleRate", 0.85f);
    store.setFloatForKey("host_last_ad_time", 1234.5f);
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

}  // namespace
