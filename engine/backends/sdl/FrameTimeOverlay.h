// The frame-time overlay of the desktop build (F3): a strip of bars in the top-left corner, one
// per recent frame, drawn as plain quads through any renderer. A bar's height is the frame's
// length (the line marks 1/60 s); its darker core is the time the director spent in the frame.
//
//     eng::sdl::FrameTimeOverlay overlay;
//     overlay.record(frameSeconds, Director::get().lastFrameSeconds());
//     overlay.draw(renderer, Director::get().getWinSize());
#pragma once

#include <array>
#include <cstddef>

#include "engine/Types.h"

namespace eng {
class Renderer;
}

namespace eng::sdl {

class FrameTimeOverlay {
  public:
    static constexpr size_t kFrames = 120;
    // Height in design units that stands for 1/60 s.
    static constexpr float kUnitsPerFrame = 30;

    void record(double frameSeconds, double workSeconds);
    // The quads: one panel, the 1/60 s line, and two bars per recorded frame.
    void draw(Renderer& renderer, Size designSize) const;
    size_t recorded() const { return count_; }

  private:
    struct Sample {
        float frame = 0, work = 0;
    };
    std::array<Sample, kFrames> samples_{};
    size_t next_ = 0;
    size_t count_ = 0;
};

}  // namespace eng::sdl
