// The engine's one random generator: uniform integers and floats in closed ranges. Seeded from
// the clock unless a seed is given, so that a headless run under a seed repeats exactly.
//
//     eng::random::seed(7);
//     int song = eng::random::intInRange(1, 5);
#pragma once

#include <cstdint>

namespace eng::random {

void seed(uint64_t seed);
void seedFromClock();
// Uniform in [lo, hi], both ends included; lo > hi gives lo.
int intInRange(int lo, int hi);
// Uniform in [-1, 1].
float minusOneToOne();
// Uniform in [0, 1).
float zeroToOne();

}  // namespace eng::random
