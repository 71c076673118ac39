// The engine's random generator: a seed repeats its sequence exactly, and integers are uniform in
// a closed range that includes both ends.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

#include "engine/Random.h"

namespace {

std::vector<int> draws(uint64_t seed, int count) {
    eng::random::seed(seed);
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(eng::random::intInRange(0, 1000000));
    return out;
}

TEST(Random, SameSeedRepeatsTheSequenceAndAnotherSeedDoesNot) {
    EXPECT_EQ(draws(7, 200), draws(7, 200));
    EXPECT_NE(draws(7, 200), draws(8, 200));
    eng::random::seed(42);
    const float a = eng::random::zeroToOne(), b = eng::random::minusOneToOne();
    eng::random::seed(42);
    EXPECT_EQ(eng::random::zeroToOne(), a);
    EXPECT_EQ(eng::random::minusOneToOne(), b);
}

TEST(Random, IntegersCoverTheClosedRangeIncludingBothEnds) {
    struct Case {
        int lo, hi;
    };
    eng::random::seed(1234);
    for (Case c : {Case{1, 5}, Case{-2, 2}, Case{0, 1}, Case{10, 12}}) {
        std::map<int, int> seen;
        for (int i = 0; i < 4000; ++i) {
            const int v = eng::random::intInRange(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            ++seen[v];
        }
        EXPECT_EQ(seen.size(), size_t(c.hi - c.lo + 1)) << c.lo << ".." << c.hi;
        // Roughly uniform: every value well within a third of its fair share.
        const int fair = 4000 / (c.hi - c.lo + 1);
        for (auto [v, n] : seen) EXPECT_NEAR(n, fair, fair / 3) << v;
    }
    EXPECT_EQ(eng::random::intInRange(3, 3), 3);
    EXPECT_EQ(eng::random::intInRange(5, 1), 5) << "an empty range gives its low end";
    for (int i = 0; i < 100; ++i) {
        const int wide = eng::random::intInRange(INT_MIN, INT_MAX);  // no overflow
        (void)wide;
        const float f = eng::random::zeroToOne();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
        const float g = eng::random::minusOneToOne();
        EXPECT_GE(g, -1.0f);
        EXPECT_LE(g, 1.0f);
    }
}

}  // namespace
