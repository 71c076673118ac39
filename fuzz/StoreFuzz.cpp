// Store files from any bytes: open() must load them or set them aside (and start empty), never
// crash; reads, a set and a flush then work, and what the flush wrote reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "engine/KeyValueStore.h"

namespace {

constexpr const char* kKeys[] = {"rectads", "scaleRate", "viewScale", "banner_pos_top", ""};

int noFsync(int) {
    return 0;  // durability is not what is fuzzed here; fsync would only slow each run
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    fuzz::quiet();
    eng::detail::storeSyscalls().fsyncFile = &noFsync;
    eng::detail::storeSyscalls().fsyncFolder = &noFsync;
    const fs::path& dir = fuzz::scratch();
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    const fs::path file = dir / "store.json";
    fuzz::writeFile(file, std::string_view(reinterpret_cast<const char*>(data), size));

    eng::KeyValueStore& store = eng::KeyValueStore::get();
    const bool loaded = store.open(file);
    fuzz::require(loaded == fs::exists(file), "a file that was not loaded is set aside");
    float before[std::size(kKeys)];
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        before[i] = store.getFloatForKey(kKeys[i]);
        fuzz::require(std::isfinite(before[i]), "floats read finite");
        (void)store.getBoolForKey(kKeys[i]);
    }
    store.setBoolForKey("fuzzed", true);
    fuzz::require(store.flush(), "a loaded map flushes");

    // What was written is read back: every key as before, nothing set aside.
    fuzz::require(store.open(file), "a flushed file opens");
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const float after = store.getFloatForKey(kKeys[i]);
        fuzz::require(after == before[i] || (after == 0 && before[i] == 0),
                      "values survive a flush");
    }
    fuzz::require(store.getBoolForKey("fuzzed"), "the set key survives a flush");
    store.close();
    return 0;
}
