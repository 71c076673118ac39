// Off-screen pictures: nodes drawn into them with their own blend functions (a brush with
// (zero, one minus source alpha) bites a hole exactly where it is opaque), the picture shown
// upright by its sprite, and the calls that must be safe without a renderer or out of order.
#include <gtest/gtest.h>

#include <memory>

#include "EngineFixture.h"
#include "engine/RenderTexture.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "headless/HeadlessRenderer.h"

namespace {

using eng::Color4B;

Color4B pixel(const eng::Texture& t, int x, int row) {
    const uint8_t* p = t.pixels().data() + (size_t(row) * size_t(t.width()) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A picture in the texture cache whose pixel (x, row) is colour(x, row).
template <typename F>
eng::Texture* picture(int w, int h, F colour) {
    std::vector<uint8_t> px;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const Color4B c = colour(x, row);
            px.insert(px.end(), {c.r, c.g, c.b, c.a});
        }
    return eng::TextureCache::get().add(std::make_unique<eng::Texture>("rt-test", w, h, px));
}

eng::Sprite* spriteOf(eng::Texture* t, float x, float y) {
    auto* s = eng::Sprite::create();
    s->setTexture(t);
    s->setPosition(x, y);
    return s;
}

class RenderTextureTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        eng::Director::get().setRenderer(&renderer);
    }
    void TearDown() override {
        EngineTest::TearDown();  // scenes go before the renderer they know
        eng::Director::get().setRenderer(nullptr);
    }
    eng::HeadlessRenderer renderer{{.sampling = eng::Sampling::Nearest}};
};

TEST_F(RenderTextureTest, BrushClearsExactlyThePixelsUnderItsOpaquePart) {
    auto* rt = eng::RenderTexture::create(64, 48);
    ASSERT_NE(rt, nullptr);
    rt->setPosition(32, 24);
    scene->addChild(rt);
    // The laddu: an opaque 20 x 20 picture with a pattern, so a shift would show.
    auto* laddu =
        spriteOf(picture(20, 20,
                         [](int x, int row) {
                             return Color4B{uint8_t(200 + x), uint8_t(100 + row), 30, 255};
                         }),
                 20, 20);
    // The brush: 8 x 8, opaque in a plus-shaped middle, fully transparent around it.
    auto brushOpaque = [](int x, int row) { return (x >= 2 && x < 6) || (row >= 3 && row < 5); };
    auto* brush =
        spriteOf(picture(8, 8,
                         [&](int x, int row) {
                             return brushOpaque(x, row) ? Color4B{9, 9, 9, 255} : Color4B{};
                         }),
                 24, 16);
    brush->setBlendFunc({eng::blend::kZero, eng::blend::kOneMinusSrcAlpha});
    scene->addChild(laddu);
    scene->addChild(brush, -1);

    rt->clear(0, 0, 0, 0);
    rt->begin();
    rt->drawNode(laddu);
    rt->end();
    const eng::Texture& t = *rt->getTexture();
    // The laddu covers x 10..30, y 10..30: rows 48-30 = 18 to 37.
    EXPECT_EQ(pixel(t, 10, 18), (Color4B{200, 100, 30, 255}));  // its top-left texel
    EXPECT_EQ(pixel(t, 29, 37), (Color4B{219, 119, 30, 255}));  // its bottom-right texel
    EXPECT_EQ(pixel(t, 9, 18), Color4B{});
    const std::vector<uint8_t> before = t.pixels();

    rt->begin();
    rt->drawNode(brush);
    rt->end();
    // The brush covers x 20..28, y 12..20: columns 20-27, rows 28-35.
    int cleared = 0;
    for (int row = 0; row < 48; ++row)
        for (int x = 0; x < 64; ++x) {
            const bool underBrush = x >= 20 && x < 28 && row >= 28 && row < 36;
            const bool bitten = underBrush && brushOpaque(x - 20, row - 28);
            const size_t i = (size_t(row) * 64 + size_t(x)) * 4;
            const Color4B was{before[i], before[i + 1], before[i + 2], before[i + 3]};
            if (bitten) {
                EXPECT_EQ(pixel(t, x, row), Color4B{}) << x << "," << row;
                cleared += was.a != 0;
            } else {
                EXPECT_EQ(pixel(t, x, row), was) << x << "," << row;
            }
        }
    EXPECT_GT(cleared, 10) << "the brush really lay over the laddu";
    EXPECT_EQ(renderer.currentFrame().targetQuads, 2);
}

TEST_F(RenderTextureTest, ItsSpriteShowsThePictureUprightOnScreen) {
    renderer.setWindowRasterised(true);
    auto* rt = eng::RenderTexture::create(64, 48);
    rt->setPosition(512, 384);  // covers x 480..544, y 360..408 of the window
    scene->addChild(rt);
    const Color4B marker{255, 0, 0, 255};
    auto* mark = spriteOf(picture(2, 2, [&](int, int) { return marker; }), 5, 43);  // top-left
    rt->begin();
    rt->drawNode(mark);
    rt->end();
    step();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.readPixels(rgba, w, h));
    auto at = [&](int x, int row) {
        const uint8_t* p = &rgba[(size_t(row) * size_t(w) + size_t(x)) * 4];
        return Color4B{p[0], p[1], p[2], p[3]};
    };
    // The mark covers x 484..486, y 402..404 of the window: rows 768-404 = 364 and 365.
    EXPECT_EQ(at(485, 364), marker);
    EXPECT_EQ(at(485, 365), marker);
    EXPECT_EQ(at(485, 768 - 1 - 365), (Color4B{0, 0, 0, 255})) << "not mirrored to the bottom";
    EXPECT_EQ(at(500, 380), (Color4B{0, 0, 0, 255})) << "the rest of the picture is transparent";
}

TEST_F(RenderTextureTest, HiddenNodesAndNodeOpacityAreDrawnAsOnScreen) {
    auto* rt = eng::RenderTexture::create(4, 4);
    auto* white = picture(1, 1, [](int, int) { return Color4B{255, 255, 255, 255}; });
    auto* half = spriteOf(white, 1.5f, 2.5f);
    half->setOpacity(128);
    auto* hidden = spriteOf(white, 2.5f, 2.5f);
    hidden->setVisible(false);
    rt->clear(0, 0, 0, 1);
    rt->begin();
    rt->drawNode(half);
    rt->drawNode(hidden);
    rt->end();
    EXPECT_EQ(pixel(*rt->getTexture(), 1, 1), (Color4B{128, 128, 128, 255}));
    EXPECT_EQ(pixel(*rt->getTexture(), 2, 1), (Color4B{0, 0, 0, 255}));
}

TEST_F(RenderTextureTest, ClearStoresPremultipliedColour) {
    auto* rt = eng::RenderTexture::create(2, 2);
    rt->clear(1.0f, 0.5f, 0.0f, 0.5f);
    EXPECT_EQ(pixel(*rt->getTexture(), 1, 1), (Color4B{128, 64, 0, 128}));
    eng::Director::get().setRenderer(nullptr);  // without a backend the picture is plain memory
    rt->clear(0, 0, 1, 1);
    EXPECT_EQ(pixel(*rt->getTexture(), 0, 0), (Color4B{0, 0, 255, 255}));
}

TEST_F(RenderTextureTest, WithoutARendererDrawNodeLogsOnceAndDrawsNothing) {
    eng::Director::get().setRenderer(nullptr);
    eng::log::Capture capture;
    auto* rt = eng::RenderTexture::create(4, 4);
    auto* s = spriteOf(picture(1, 1, [](int, int) { return Color4B{255, 255, 255, 255}; }), 1, 1);
    rt->begin();
    rt->drawNode(s);
    rt->drawNode(s);
    rt->end();
    int lines = 0;
    for (const std::string& line : capture.lines()) lines += line.find("no renderer") != line.npos;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(pixel(*rt->getTexture(), 0, 3), Color4B{});
}

TEST_F(RenderTextureTest, DrawNodeOutsideBeginEndDrawsNothing) {
    eng::log::Capture capture;
    auto* rt = eng::RenderTexture::create(4, 4);
    auto* s = spriteOf(picture(1, 1, [](int, int) { return Color4B{255, 255, 255, 255}; }), 1, 1);
    rt->drawNode(s);
    rt->begin();
    rt->end();
    rt->end();  // a second end is harmless
    rt->drawNode(s);
    EXPECT_TRUE(capture.contains("outside begin/end"));
    EXPECT_EQ(renderer.currentFrame().quads, 0);
    EXPECT_EQ(pixel(*rt->getTexture(), 0, 3), Color4B{});
}

TEST_F(RenderTextureTest, RefusesSidesOutsideTheLimits) {
    for (auto [w, h] :
         {std::pair{0, 10}, std::pair{10, -1}, std::pair{5000, 10}, std::pair{10, 4097}})
        EXPECT_EQ(eng::RenderTexture::create(w, h), nullptr) << w << "x" << h;
    auto* rt = eng::RenderTexture::create(4096, 1);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->getTexture()->width(), 4096);
    EXPECT_EQ(rt->getSprite()->getTexture(), rt->getTexture());
    EXPECT_EQ(rt->getContentSize(), (eng::Size{4096, 1}));
}

TEST_F(RenderTextureTest, DestroyedWhileDrawingClosesItsTarget) {
    auto* rt = eng::RenderTexture::create(8, 8);
    rt->retain();
    eng::Sprite* sprite = rt->getSprite();
    sprite->retain();  // someone keeps the sprite beyond its render texture
    rt->begin();
    rt->release();
    eng::AutoreleasePool::get().drain();  // the render texture is gone here
    // Later quads go where they belong (the window), not into the freed picture.
    auto* s = spriteOf(picture(1, 1, [](int, int) { return Color4B{255, 255, 255, 255}; }), 1, 1);
    s->visit(renderer, eng::Affine{}, 255);
    EXPECT_EQ(renderer.currentFrame().targetQuads, 0);
    EXPECT_EQ(sprite->getTexture(), nullptr);
    sprite->visit(renderer, eng::Affine{}, 255);  // draws nothing, reads nothing freed
    sprite->release();
}

}  // namespace
