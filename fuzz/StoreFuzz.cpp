// Store files from any bytes: open() must load them or set them aside (and start empty), never
// crash; reads, a set and a flush then work, and what the flush wrote reads back the same and is
// written again byte for byte. Every JSON object the JSON library accepts is loaded (a NUL byte
// aside), unless it is refused for its depth or its size; anything the library rejects for a reason
// other than a number beyond double range is refused.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzSupport.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {

constexpr const char* kKeys[] = {"rectads", "scaleRate", "viewScale", "banner_pos_top", ""};

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // (The library reads a NUL byte as the end of the text; the store takes it for what it is.)
    const bool nul = text.find('\0') != std::string_view::npos;
    if (!nul && !doc.is_discarded() && doc.is_object())
        fuzz::require(loaded || eng::log::historyContains("nested deeper than") ||
                          eng::log::historyContains("larger than 1 MiB"),
                      "every JSON object is loaded, unless too deep or too large");
    if (doc.is_discarded() && text.find("e") == std::string_view::npos &&
        text.find("E") == std::string_view::npos && size < 300)
        fuzz::require(!loaded, "what is not JSON is refused");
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
    const std::string written = readFile(file);
    fuzz::require(store.flush(), "a reloaded map flushes");
    fuzz::require(readFile(file) == written, "a file flush wrote is written again the same");
    store.close();
    return 0;
}
