/*
 * Keeps the last kFrames frame timings in a ring buffer and draws them as a bar chart of solid
 * quads. record() overwrites the oldest sample once the ring is full; draw() changes nothing and
 * submits the backing panel first, then the line and the bars, so later quads cover earlier ones.
 */
#include "sdl/FrameTimeOverlay.h"

#include <algorithm>
#include <cmath>

#include "engine/Renderer.h"

namespace eng::sdl {
namespace {

constexpr float kMargin = 8, kBarWidth = 2, kPanelHeight = 90;

// A solid rectangle, premultiplied colour.
void fill(Renderer& renderer, Rect r, Color4B c) {
    Quad q;
    q.v = {QuadVertex{{r.minX(), r.minY()}, {0, 1}, c}, QuadVertex{{r.maxX(), r.minY()}, {1, 1}, c},
           QuadVertex{{r.minX(), r.maxY()}, {0, 0}, c},
           QuadVertex{{r.maxX(), r.maxY()}, {1, 0}, c}};
    renderer.submit(q);
}

// The 5% slack keeps timer jitter from colouring a punctual frame: green lasts to 17.5 ms, yellow
// to about 34.2 ms.
Color4B barColor(float frameSeconds) {
    if (frameSeconds <= 1.05f / 60) return {40, 200, 60, 255};   // on time
    if (frameSeconds <= 2.05f / 60) return {220, 190, 40, 255};  // one frame late
    return {220, 50, 40, 255};
}

}  // namespace

void FrameTimeOverlay::record(double frameSeconds, double workSeconds) {
    // NaN, infinite and negative times become 0, so draw() never gets a negative height.
    auto clean = [](double s) { return std::isfinite(s) && s > 0 ? float(s) : 0.0f; };
    samples_[next_] = {clean(frameSeconds), clean(workSeconds)};
    next_ = (next_ + 1) % kFrames;
    count_ = std::min(count_ + 1, kFrames);
}

void FrameTimeOverlay::draw(Renderer& renderer, Size designSize) const {
    const float left = kMargin, top = designSize.height - kMargin;
    const float bottom = top - kPanelHeight;
    fill(renderer, {{left, bottom}, {kBarWidth * float(kFrames), kPanelHeight}}, {0, 0, 0, 160});
    fill(renderer, {{left, bottom + kUnitsPerFrame}, {kBarWidth * float(kFrames), 1}},
         {200, 200, 200, 255});
    const float unitsPerSecond = kUnitsPerFrame * 60;
    // Oldest on the left, newest on the right.
    for (size_t i = 0; i < count_; ++i) {
        // Adding kFrames before subtracting keeps the unsigned index from wrapping: with 3 samples
        // and next_ 3, i = 0 gives 120 % 120 = 0.
        const Sample& s = samples_[(next_ + kFrames - count_ + i) % kFrames];
        const float x = left + kBarWidth * float(kFrames - count_ + i);
        const float h = std::min(s.frame * unitsPerSecond, kPanelHeight);
        const float w = std::min(s.work * unitsPerSecond, h);
        fill(renderer, {{x, bottom}, {kBarWidth, h}}, barColor(s.frame));
        fill(renderer, {{x, bottom}, {kBarWidth, w}}, {20, 60, 140, 255});
    }
}

}  // namespace eng::sdl
