// Text labels: their size comes from the font's real metrics, the named font is used when the
// assets have it, a missing or broken one falls back to DejaVu Sans with one log line, and the
// text is drawn as one premultiplied quad in the text colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/Label.h"
#include "engine/Texture.h"
#include "headless/HeadlessRenderer.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class LabelTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!fs::exists(kDejaVu) || !fs::exists(kDejaVuMono))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        savedRoot_ = eng::assets::root();
        dir_ = enginetest::freshTempDir();
        // File names unique to this process: the font cache keeps each name's outcome.
        mono_ = "mono-" + std::to_string(getpid()) + ".ttf";
        fs::copy_file(kDejaVuMono, dir_ / mono_);
        std::ofstream(dir_ / ("broken-" + mono_)) << "this is not a font";
        eng::assets::setRoot(dir_);
    }
    void TearDown() override {
        eng::assets::setRoot(savedRoot_);
        EngineTest::TearDown();
    }
    eng::Size size(std::string_view text, float fontSize, const std::string& font = {}) {
        auto* label = eng::Label::createWithTTF(text, font.empty() ? mono_ : font, fontSize);
        return label ? label->getContentSize() : eng::Size{-1, -1};
    }

    fs::path savedRoot_, dir_;
    std::string mono_;
};

TEST_F(LabelTest, SizeGrowsWithTheTextAndTheFontSize) {
    const eng::Size one = size("W", 28), three = size("WWW", 28), big = size("WWW", 56);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(three.width, 2.5f * one.width);
    EXPECT_EQ(three.height, one.height) << "one line is one line high";
    // DejaVu's ascent-to-descent is about 1.16 em.
    EXPECT_GE(one.height, 28);
    EXPECT_LE(one.height, 1.5f * 28);
    EXPECT_NEAR(big.width, 2 * three.width, 3);
    EXPECT_NEAR(big.height, 2 * three.height, 3);
    EXPECT_GT(size("W\nW", 28).height, 1.8f * one.height) << "a second line";
    EXPECT_EQ(size("", 28), (eng::Size{0, 0}));
}

TEST_F(LabelTest, NamedFontFromTheAssetsIsUsedNotTheFallback) {
    // Monospaced: narrow and wide letters take the same room; in the proportional fallback they
    // do not.
    eng::log::Capture capture;
    EXPECT_EQ(size("iiii", 28).width, size("mmmm", 28).width);
    EXPECT_FALSE(capture.contains(mono_)) << "no fallback line for a font that is there";
    const std::string missing = "missing-" + mono_;
    EXPECT_LT(size("iiii", 28, missing).width, size("mmmm", 28, missing).width);
}

TEST_F(LabelTest, MissingOrBrokenFontFallsBackWithOneLogLine) {
    for (const std::string& font : {"plantc-" + mono_, "broken-" + mono_}) {
        eng::log::Capture capture;
        auto* first = eng::Label::createWithTTF("Om", font, 28);
        auto* second = eng::Label::createWithTTF("Jai", font, 28);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(first->hasFont());
        EXPECT_GT(first->getContentSize().width, 0) << font;
        int lines = 0;
        for (const std::string& line : capture.lines())
            lines += line.find(font) != line.npos && line.find("DejaVuSans.ttf") != line.npos;
        EXPECT_EQ(lines, 1) << font;
    }
}

TEST_F(LabelTest, StringAndColourRedrawTheGlyphPicture) {
    auto* label = eng::Label::createWithTTF("Om", mono_, 28);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->typeName(), "Label");
    EXPECT_EQ(label->getAnchorPoint(), (eng::Vec2{0.5f, 0.5f}));
    ASSERT_NE(label->getTexture(), nullptr);
    EXPECT_EQ(label->getContentSize(), label->getTexture()->size());

    const float before = label->getContentSize().width;
    label->setString("Om Namah");
    EXPECT_EQ(label->getString(), "Om Namah");
    EXPECT_GT(label->getContentSize().width, before);
    const eng::Texture* picture = label->getTexture();
    EXPECT_EQ(label->getContentSize(), picture->size());

    const uint64_t version = picture->version();
    label->setTextColor({255, 0, 0, 255});
    EXPECT_EQ(label->getTexture(), picture) << "same size: refilled in place";
    EXPECT_GT(picture->version(), version) << "so a GPU backend uploads it again";
    int ink = 0;
    const std::vector<uint8_t>& px = picture->pixels();
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_EQ(px[i], px[i + 3]) << "red, premultiplied";
        ASSERT_EQ(px[i + 1], 0);
        ASSERT_EQ(px[i + 2], 0);
        ink += px[i + 3] == 255;
    }
    EXPECT_GT(ink, 20) << "the glyphs have solid strokes";
}

TEST_F(LabelTest, IsDrawnAsOneQuadCentredOnItsPosition) {
    eng::HeadlessRenderer renderer({.rasteriseWindow = true});
    eng::Director::get().setRenderer(&renderer);
    auto* label = eng::Label::createWithTTF("MMMM", mono_, 40);
    label->setPosition(512, 384);
    scene->addChild(label);
    step();
    eng::Director::get().setRenderer(nullptr);
    EXPECT_EQ(renderer.lastFrame().quads, 1);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.readPixels(rgba, w, h));
    // Ink lies inside the label's box and about evenly left and right of its centre.
    const eng::Rect box = label->getBoundingBox();
    long left = 0, right = 0, outside = 0;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = rgba[(size_t(row) * size_t(w) + size_t(x)) * 4];
            if (!v) continue;
            const eng::Vec2 at{float(x) + 0.5f, float(h - row) - 0.5f};
            if (!box.containsPoint(at)) ++outside;
            (at.x < 512 ? left : right) += v;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(left, 0);
    EXPECT_NEAR(double(left) / double(right), 1.0, 0.2);
}

TEST_F(LabelTest, RefusesFontSizesThatAreNotPositive) {
    EXPECT_EQ(eng::Label::createWithTTF("x", mono_, 0), nullptr);
    EXPECT_EQ(eng::Label::createWithTTF("x", mono_, -3), nullptr);
    EXPECT_EQ(eng::Label::createWithTTF("x", mono_, 1e9f), nullptr);
}

}  // namespace
