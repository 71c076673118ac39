// Pictures scaled under the GPU's largest texture side and back: the size kept under the limit
// with the picture's proportions, each texel the average of the pixels it covers, and a target
// read back at its own size from the smaller copy, each pixel taking the nearest texel.
#include <gtest/gtest.h>

#include <vector>

#include "gl/PictureScale.h"

namespace {

using eng::gl::Extent;

TEST(PictureScale, APictureOverTheLimitKeepsItsProportionsUnderIt) {
    const struct {
        Extent size;
        int limit;
        Extent fitted;
    } cases[] = {
        {{1024, 768}, 2048, {1024, 768}},  // fits
        {{2048, 2048}, 2048, {2048, 2048}}, {{4096, 1024}, 2048, {2048, 512}},
        {{3000, 1000}, 2048, {2048, 683}},  {{1000, 3000}, 2048, {683, 2048}},
        {{4096, 1}, 64, {64, 1}},                                         // never below one pixel
        {{256, 128}, 64, {64, 32}},         {{300, 200}, 0, {300, 200}},  // no limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(eng::gl::fitUnder(c.size, c.limit), c.fitted)
            << c.size.width << " x " << c.size.height << " under " << c.limit;
}

TEST(PictureScale, ShrinkingAveragesThePixelsEachTexelCovers) {
    // 4 x 2: a 2 x 2 block of (0, 100, 200, 255) beside one of (40, 40, 40, 255) and
    // (60, 60, 60, 255), halved on each side.
    const std::vector<uint8_t> in = {
        0, 100, 200, 255, 0, 100, 200, 255, 40, 40, 40, 255, 60, 60, 60, 255,
        0, 100, 200, 255, 0, 100, 200, 255, 60, 60, 60, 255, 40, 40, 40, 255,
    };
    const std::vector<uint8_t> out = eng::gl::shrink(in, {4, 2}, {2, 1});
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 100, 200, 255, 50, 50, 50, 255}));
    // Premultiplied half-transparent over clear averages to a quarter, as blending it would.
    const std::vector<uint8_t> edge = {128, 0, 0, 128, 0, 0, 0, 0};
    EXPECT_EQ(eng::gl::shrink(edge, {2, 1}, {1, 1}), (std::vector<uint8_t>{64, 0, 0, 64}));
    // A 3-pixel row into 2: the spans [0, 1) and [1, 3).
    const std::vector<uint8_t> row = {30, 30, 30, 255, 90, 90, 90, 255, 150, 150, 150, 255};
    EXPECT_EQ(eng::gl::shrink(row, {3, 1}, {2, 1}),
              (std::vector<uint8_t>{30, 30, 30, 255, 120, 120, 120, 255}));
}

TEST(PictureScale, GrowingGivesEachPixelItsNearestTexel) {
    // 2 x 1 (red, blue) to 5 x 2: the first two columns red, the middle one red (its centre at
    // 2.5 / 5 lies on the boundary, taken by the right one), the last two blue.
    const std::vector<uint8_t> in = {255, 0, 0, 255, 0, 0, 255, 255};
    std::vector<uint8_t> out;
    eng::gl::grow(in, {2, 1}, {5, 2}, out);
    ASSERT_EQ(out.size(), 5u * 2 * 4);
    const auto red = [&](int x, int y) { return out[(size_t(y) * 5 + size_t(x)) * 4] == 255; };
    for (int y = 0; y < 2; ++y) {
        EXPECT_TRUE(red(0, y));
        EXPECT_TRUE(red(1, y));
        EXPECT_FALSE(red(2, y));
        EXPECT_FALSE(red(3, y));
        EXPECT_FALSE(red(4, y));
    }
    // Shrunk and grown back, a picture of flat quarters keeps them.
    std::vector<uint8_t> quarters(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            quarters[(size_t(y) * 8 + size_t(x)) * 4] = uint8_t((x / 4 + 2 * (y / 4)) * 60);
    std::vector<uint8_t> back;
    eng::gl::grow(eng::gl::shrink(quarters, {8, 8}, {2, 2}), {2, 2}, {8, 8}, back);
    EXPECT_EQ(back, quarters);
}

}  // namespace
