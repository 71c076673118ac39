/*
 * Resizes tightly packed RGBA8 pictures on the CPU, with integer arithmetic for the pixels. The
 * size chosen by fitUnder is what shrink averages down to, and grow goes the other way by
 * repeating pixels, so detail lost in shrinking does not come back.
 */
#include "gl/PictureScale.h"

#include <algorithm>
#include <cmath>

namespace eng::gl {

// A limit of zero or less means no limit.
Extent fitUnder(Extent size, int limit) {
    if (limit <= 0 || (size.width <= limit && size.height <= limit)) return size;
    const double scale = double(limit) / double(std::max(size.width, size.height));
    const auto side = [&](int v) {
        // The lower bound keeps a thin picture alive: 5000 x 1 under 2048 would round to height 0.
        return std::clamp(int(std::lround(double(v) * scale)), 1, limit);
    };
    return {side(size.width), side(size.height)};
}

std::vector<uint8_t> shrink(const std::vector<uint8_t>& rgba, Extent from, Extent to) {
    // Starts zeroed, so mismatched input yields transparent black of the requested size.
    std::vector<uint8_t> out(size_t(to.width) * size_t(to.height) * 4);
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 ||
        rgba.size() != size_t(from.width) * size_t(from.height) * 4)
        return out;
    // Destination pixel x covers source columns [x * from / to, (x + 1) * from / to).
    const auto span = [](int i, int src, int dst) {
        // The 64-bit product avoids overflow. Shrinking 5 columns to 3 gives [0,1), [1,3), [3,5):
        // neighbours share their boundary, so no source pixel is skipped or counted twice.
        const int begin = int(int64_t(i) * src / dst);
        // At least one source pixel, so the divisor n below is never zero.
        const int end = std::max(begin + 1, int(int64_t(i + 1) * src / dst));
        return std::pair{begin, std::min(end, src)};
    };
    for (int y = 0; y < to.height; ++y) {
        const auto [y0, y1] = span(y, from.height, to.height);
        for (int x = 0; x < to.width; ++x) {
            const auto [x0, x1] = span(x, from.width, to.width);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = rgba.data() + (size_t(sy) * size_t(from.width) + size_t(x0)) * 4;
                for (int sx = x0; sx < x1; ++sx, p += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
            const uint32_t n = uint32_t((y1 - y0) * (x1 - x0));
            uint8_t* d = out.data() + (size_t(y) * size_t(to.width) + size_t(x)) * 4;
            // Adding n / 2 rounds to nearest: 255, 255, 0, 0 gives 512 / 4 = 128.
            for (int c = 0; c < 4; ++c) d[c] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

void grow(const std::vector<uint8_t>& rgba, Extent from, Extent to, std::vector<uint8_t>& out) {
    // Resized before the input check, so out must not be the same vector as rgba.
    out.resize(size_t(to.width) * size_t(to.height) * 4);
    if (from.width <= 0 || from.height <= 0 ||
        rgba.size() != size_t(from.width) * size_t(from.height) * 4)
        return;
    for (int y = 0; y < to.height; ++y) {
        // The source pixel whose area holds this pixel's centre.
        const int sy = std::min(from.height - 1,
                                int((int64_t(y) * 2 + 1) * from.height / (2 * int64_t(to.height))));
        const uint8_t* row = rgba.data() + size_t(sy) * size_t(from.width) * 4;
        uint8_t* d = out.data() + size_t(y) * size_t(to.width) * 4;
        for (int x = 0; x < to.width; ++x, d += 4) {
            // Doubling keeps the half-pixel centre in integers: 2 columns grown to 5 are read as
            // 0, 0, 1, 1, 1.
            const int sx = std::min(
                from.width - 1, int((int64_t(x) * 2 + 1) * from.width / (2 * int64_t(to.width))));
            std::copy_n(row + size_t(sx) * 4, 4, d);
        }
    }
}

}  // namespace eng::gl
