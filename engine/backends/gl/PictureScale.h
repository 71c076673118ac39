// Pictures scaled to fit the GPU's largest texture side (GL_MAX_TEXTURE_SIZE: 2048 on old phones)
// and back. A picture over the limit is uploaded smaller, each texel the average of the pixels it
// covers (premultiplied RGBA averages correctly), and drawn at its own size all the same, since
// quads sample it by 0..1 coordinates; a render target over the limit is drawn into at the smaller
// size and read back by taking the nearest texel. Pure functions, no GL.
//
//     eng::gl::Extent gpu = eng::gl::fitUnder({3000, 1000}, 2048);   // {2048, 683}
//     std::vector<uint8_t> small = eng::gl::shrink(rgba, {3000, 1000}, gpu);
#pragma once

#include <cstdint>
#include <vector>

namespace eng::gl {

struct Extent {
    int width = 0, height = 0;
    bool operator==(const Extent&) const = default;
};

// The size a picture of `size` takes under a largest side of `limit`: itself when it fits,
// otherwise scaled by one factor to that side (the other rounded, at least 1).
Extent fitUnder(Extent size, int limit);
// RGBA8 pixels of `from` (top row first) averaged down to `to` (no larger on either side).
std::vector<uint8_t> shrink(const std::vector<uint8_t>& rgba, Extent from, Extent to);
// RGBA8 pixels of `from` spread to `to` (no smaller on either side), each pixel its nearest.
void grow(const std::vector<uint8_t>& rgba, Extent from, Extent to, std::vector<uint8_t>& out);

}  // namespace eng::gl
