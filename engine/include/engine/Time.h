// Game time in whole microseconds, so that a delay of k frames fires after exactly k frames.
// Public APIs take seconds as float; the scheduler and actions count microseconds.
//
//     eng::Micros half = eng::toMicros(0.5f);   // 500000
#pragma once

#include <cmath>
#include <cstdint>

namespace eng {

using Micros = int64_t;

inline Micros toMicros(double seconds) {
    return seconds <= 0 ? 0 : Micros(std::llround(seconds * 1e6));
}
inline double toSeconds(Micros us) {
    return double(us) * 1e-6;
}

// Slack when elapsed time is compared with a delay or a duration. k frames of fixedFrameLength
// can sum to one microsecond less than toMicros(k / fps) (which frames depends on where they
// start), and float seconds add a little more; far less than a frame at any rate.
inline constexpr Micros kTimeTolerance = 20;
// True once `elapsed` has reached `target` (within kTimeTolerance).
inline constexpr bool timeReached(Micros elapsed, Micros target) {
    return elapsed + kTimeTolerance >= target;
}

// Length of frame `index` (counted from 1) at `fps` frames per second, chosen so that the sum of
// the first k frames is round(k * 1e6 / fps): 60 fps gives 16667, 16666, 16667, ...
inline Micros fixedFrameLength(int64_t index, int fps) {
    auto at = [fps](int64_t k) { return Micros((k * 2000000 / fps + 1) / 2); };
    return at(index) - at(index - 1);
}

}  // namespace eng
