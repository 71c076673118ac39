// Property lists from any bytes: eng::plist::parse must return a value or a reason, never crash,
// hang or allocate without bound; a value it returns is walked whole through the Dict helpers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "engine/Plist.h"

namespace {

using eng::plist::Value;

// Visits every value the way readers do (typed look-ups, numbers, strings); returns the depth.
int walk(const Value& v, int depth) {
    int deepest = depth;
    if (const eng::plist::Dict* d = v.dict()) {
        for (const eng::plist::Entry& e : d->entries()) {
            fuzz::require(d->find(e.key) == &e.value, "keys are unique and found");
            (void)d->number(e.key, 0);
            (void)d->string(e.key);
            (void)d->boolean(e.key);
            deepest = std::max(deepest, walk(e.value, depth + 1));
        }
    } else if (const eng::plist::Array* a = v.array()) {
        for (const Value& item : *a) deepest = std::max(deepest, walk(item, depth + 1));
    } else if (std::optional<double> n = v.number()) {
        fuzz::require(std::isfinite(*n), "numbers are finite");
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet();
    std::string why;
    const std::optional<Value> value =
        eng::plist::parse(std::string_view(reinterpret_cast<const char*>(data), size), &why);
    if (!value) {
        fuzz::require(!why.empty(), "a refusal gives its reason");
        return 0;
    }
    fuzz::require(size <= eng::plist::kMaxFileBytes, "the size cap holds");
    fuzz::require(walk(*value, 1) <= eng::plist::kMaxDepth, "the depth cap holds");
    return 0;
}
