#include "engine/Random.h"

#include <chrono>
#include <random>

#include "ContextSlots.h"

namespace eng::random {
namespace {

// The session's generator, in its context slot (a restart seeds it afresh).
struct Generator {
    std::mt19937_64 g{0x5eed};
};

std::mt19937_64& generator() {
    return detail::part<Generator>(detail::Slot::Random).g;
}

}  // namespace

void seed(uint64_t s) {
    generator().seed(s);
}

void seedFromClock() {
    seed(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

int intInRange(int lo, int hi) {
    if (lo >= hi) return lo;
    // Our own mapping (not std::uniform_int_distribution) so results are the same everywhere.
    const uint64_t span = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
    // Draws from limit up are thrown away, so each remainder is equally likely; span 6 rejects the
    // top four values.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do {
        r = generator()();
    } while (r >= limit);
    return int(int64_t(lo) + int64_t(r % span));
}

float zeroToOne() {
    // 24 bits fit a float exactly, so the result stays below 1.
    return float(generator()() >> 40) / float(1ull << 24);
}

float minusOneToOne() {
    return zeroToOne() * 2.0f - 1.0f;
}

}  // namespace eng::random
