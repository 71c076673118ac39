// The hue-shifting sprite: the rotation matrix about the grey axis at chosen angles, the opacity
// factor it carries, the shared program and per-sprite states, the fragment source, the pixels it
// really draws through the headless renderer, and the log line for an absent texture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "SpriteWithHue.h"
#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/Ref.h"
#include "engine/Texture.h"
#include "headless/HeadlessRenderer.h"

namespace {

// Tests the hue rotation at three levels: the bare matrix functions, the matrix and uniforms a
// sprite derives from its hue and opacity, and the pixels of a headless draw. matrixAt calls the
// code under test while expectedAt works the same rotation out independently, and expectNear
// compares them entry by entry. Sprites are held as plain pointers that the pool releases in
// TearDown, so a test must not keep one beyond its own body.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kEps = 1e-5f;

// A 1 x 1 texture of one premultiplied colour.
std::unique_ptr<eng::Texture> texel(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return std::make_unique<eng::Texture>("texel", 1, 1, std::vector<uint8_t>{r, g, b, a});
}

// m is handed over with no values set, so hueMatrix has to write all nine entries and not rely on
// what was there.
hue::Mat3 matrixAt(float angle) {
    hue::Mat3 m;
    hue::hueMatrix(m, angle);
    return m;
}

// The closed form of the rotation about the grey axis.
hue::Mat3 expectedAt(float angle) {
    // Worked in double and narrowed at the end, so that rounding here takes almost nothing from
    // kEps. At 2 pi / 3, c is -0.5 and s is 0.866, giving diag 0, plus 0.5 + 0.5 = 1 and minus 0.5
    // - 0.5 = 0.
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    const float diag = float((1 + 2 * c) / 3);
    const float plus = float((1 - c) / 3 + s / std::sqrt(3.0));
    const float minus = float((1 - c) / 3 - s / std::sqrt(3.0));
    return {{{diag, plus, minus}, {minus, diag, plus}, {plus, minus, diag}}};
}

void expectNear(const hue::Mat3& got, const hue::Mat3& want, const std::string& what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got[size_t(i)][size_t(j)], want[size_t(i)][size_t(j)], kEps)
                << what << " m[" << i << "][" << j << "]";
}

// Sprites made here are autoreleased: the pool is drained after each test, as a frame would.
class SpriteWithHueTest : public ::testing::Test {
  protected:
    void TearDown() override { eng::AutoreleasePool::get().drain(); }
};

struct AngleCase {
    const char* name;
    float angle;
    hue::Mat3 expected;
};

TEST_F(SpriteWithHueTest, HueMatrixTurnsAboutTheGreyAxisAtKnownAngles) {
    const float third = 1.0f / 3, twoThirds = 2.0f / 3;
    // The exact turns are written out by hand and so do not depend on expectedAt. At pi the cosine
    // is -1 and the sine 0: the diagonal is (1 - 2) / 3 = -1/3 and the rest 2/3.
    const AngleCase cases[] = {
        {"0: identity", 0, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"2pi/3: red -> green -> blue -> red", 2 * kPi / 3, {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}}},
        {"pi",
         kPi,
         {{{-third, twoThirds, twoThirds},
           {twoThirds, -third, twoThirds},
           {twoThirds, twoThirds, -third}}}},
        {"a whole turn", 2 * kPi, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"0.3 (the slider's minimum)", 0.3f, expectedAt(0.3f)},
        {"3.42429 (the sticks)", 3.42429f, expectedAt(3.42429f)},
        {"negative", -1.2f, expectedAt(-1.2f)},
    };
    for (const AngleCase& c : cases) expectNear(matrixAt(c.angle), c.expected, c.name);
}

// A grey has three equal channels, so each output channel is that value times a sum of three
// entries, which must be 1 for the grey to survive. Checking both rows and columns covers either
// way of applying the matrix.
TEST_F(SpriteWithHueTest, RowsAndColumnsSumToOneSoGreysStayGrey) {
    for (float angle : {0.0f, 0.3f, 1.0f, 2.5f, kPi, 4.0f, 5.6f, -2.0f}) {
        const hue::Mat3 m = matrixAt(angle);
        for (int i = 0; i < 3; ++i) {
            float row = 0, column = 0;
            for (int j = 0; j < 3; ++j) {
                row += m[size_t(i)][size_t(j)];
                column += m[size_t(j)][size_t(i)];
            }
            EXPECT_NEAR(row, 1, kEps) << "angle " << angle << " row " << i;
            EXPECT_NEAR(column, 1, kEps) << "angle " << angle << " column " << i;
        }
    }
}

TEST_F(SpriteWithHueTest, AnglesAWholeTurnApartGiveTheSameMatrix) {
    auto tex = texel(255, 0, 0);
    auto* a = SpriteWithHue::createWithTexture(tex.get());
    auto* b = SpriteWithHue::createWithTexture(tex.get());
    for (float angle : {0.3f, 1.7f, 4.0f}) {
        a->setHue(angle);
        b->setHue(angle + 2 * kPi);
        expectNear(b->getColorMatrix(), a->getColorMatrix(), "angle " + std::to_string(angle));
    }
}

TEST_F(SpriteWithHueTest, MatrixMultiplicationMayWriteIntoEitherOperand) {
    hue::Mat3 a, b;
    hue::zRotateMat(a, std::sin(0.4f), std::cos(0.4f));
    hue::xRotateMat(b, std::sin(1.1f), std::cos(1.1f));
    hue::Mat3 fresh;
    hue::matrixMult(a, b, fresh);  // fresh = b . a
    // Copies, because each call overwrites one operand while the checks below still need a and b
    // intact. A product written in place without a temporary would read entries it had already
    // replaced.
    hue::Mat3 intoA = a, intoB = b;
    hue::matrixMult(intoA, b, intoA);
    hue::matrixMult(a, intoB, intoB);
    expectNear(intoA, fresh, "c = a");
    expectNear(intoB, fresh, "c = b");
    // b . a: row y of b times column x of a.
    EXPECT_NEAR(fresh[1][0], b[1][0] * a[0][0] + b[1][1] * a[1][0] + b[1][2] * a[2][0], kEps);
}

TEST_F(SpriteWithHueTest, OpacityScalesTheMatrixAndTheAlphaUniform) {
    auto tex = texel(255, 0, 0);
    auto* sprite = SpriteWithHue::createWithTexture(tex.get());
    ASSERT_NE(sprite, nullptr);
    sprite->setHue(2 * kPi / 3);
    struct Case {
        uint8_t opacity;
        float factor;
    };
    for (const Case c : {Case{255, 1.0f}, Case{128, 128 / 255.0f}, Case{0, 0.0f}}) {
        sprite->setOpacity(c.opacity);
        EXPECT_FLOAT_EQ(sprite->getAlpha(), c.factor);
        hue::Mat3 want = matrixAt(2 * kPi / 3);
        hue::premultiplyAlpha(want, c.factor);
        expectNear(sprite->getColorMatrix(), want, "opacity " + std::to_string(c.opacity));
        eng::ProgramState* state = sprite->getProgramState();
        ASSERT_NE(state, nullptr);
        // Nothing is drawn here, so the callbacks are run by hand to put this pass's values into
        // the uniforms before they are read.
        state->runCallbacks();
        ASSERT_NE(state->uniform("u_alpha"), nullptr);
        EXPECT_FLOAT_EQ(state->uniform("u_alpha")->values.at(0), c.factor);
        // Uploaded row-major, as the array stands (no transposition).
        const auto& m = sprite->getColorMatrix();
        ASSERT_NE(state->uniform("u_hue"), nullptr);
        // GLSL fills a mat3 column by column, so each row of the array becomes a column of u_hue:
        // pure red picks out row 0, which at this angle and full opacity is {0, 1, 0}, green.
        EXPECT_EQ(state->uniform("u_hue")->values,
                  (std::vector<float>{m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0],
                                      m[2][1], m[2][2]}));
    }
}

TEST_F(SpriteWithHueTest, ParentOpacityReachesTheMatrix) {
    auto tex = texel(255, 0, 0);
    eng::RefPtr<eng::Node> parent = eng::Node::create();
    auto* sprite = SpriteWithHue::createWithTexture(tex.get());
    parent->addChild(sprite);
    // Set on the parent alone, after the sprite is attached, so the change has to travel down and
    // reach the child's matrix. With hue 0 the diagonal is 1, and 1 * 51 / 255 = 0.2.
    parent->setOpacity(51);
    EXPECT_FLOAT_EQ(sprite->getAlpha(), 51 / 255.0f);
    EXPECT_NEAR(sprite->getColorMatrix()[0][0], 0.2f, kEps);
}

TEST_F(SpriteWithHueTest, SpritesShareTheCachedProgramWithAStateEach) {
    auto tex = texel(255, 0, 0);
    auto* first = SpriteWithHue::createWithTexture(tex.get());
    auto* second = SpriteWithHue::createWithTexture(tex.get());
    eng::Program* cached = eng::ProgramCache::get().getProgram("hue_program");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(first->getProgramState()->getProgram(), cached);
    EXPECT_EQ(second->getProgramState()->getProgram(), cached);
    // Uniform values live in the state, so a shared one would give both sprites the hue of
    // whichever was set last.
    EXPECT_NE(first->getProgramState(), second->getProgramState());
    EXPECT_EQ(cached->vertexSource(), eng::shaders::kPositionTextureColorNoMvpVert);
    EXPECT_EQ(cached->fragmentSource(), hue::colorRotationShaderBody());
    EXPECT_TRUE(first->getProgramState()->hasCallback("u_hue"));
    EXPECT_FLOAT_EQ(first->getHue(), 0);
}

TEST_F(SpriteWithHueTest, FragmentSourceRotatesTexelColourAndIgnoresTheTint) {
    const std::string body = hue::colorRotationShaderBody();
    for (const char* part : {"#ifdef GL_ES", "precision mediump float;", "varying vec2 v_texCoord;",
                             "uniform sampler2D u_texture;", "uniform mat3 u_hue;",
                             "uniform float u_alpha;", "u_hue * texel.rgb", "texel.a * u_alpha"})
        EXPECT_NE(body.find(part), std::string::npos) << part;
    // The vertex colour is where a tint or opacity would otherwise arrive; as the shader does not
    // read it, opacity reaches the picture through u_hue and u_alpha.
    EXPECT_EQ(body.find("v_fragmentColor"), std::string::npos);
}

// Drawn through the headless renderer, the picture really changes colour.
TEST_F(SpriteWithHueTest, DrawnPixelsTurnRedIntoGreenAndFadeWithOpacity) {
    eng::HeadlessRenderer renderer;
    struct Case {
        const char* name;
        float angle;
        uint8_t opacity;
        uint8_t r, g, b, a;  // over transparent black, default blending
    };
    // The texel is pure red, so the result is simply row 0 of the matrix. At 4 pi / 3 the sine is
    // negative, plus becomes 0 and minus 1, and row 0 is {0, 0, 1}: blue.
    const Case cases[] = {
        {"unchanged at 0", 0, 255, 255, 0, 0, 255},
        {"a third of a turn", 2 * kPi / 3, 255, 0, 255, 0, 255},
        {"two thirds", 4 * kPi / 3, 255, 0, 0, 255, 255},
        {"transparent at opacity 0", 2 * kPi / 3, 0, 0, 0, 0, 0},
    };
    auto red = texel(255, 0, 0);
    for (const Case& c : cases) {
        auto* sprite = SpriteWithHue::createWithTexture(red.get());
        sprite->setHue(c.angle);
        sprite->setOpacity(c.opacity);
        // A fresh transparent target for each case, so one draw cannot show through in the next.
        auto target = std::make_unique<eng::Texture>("target", 1, 1, std::vector<uint8_t>(4, 0));
        renderer.beginTarget(*target);
        sprite->draw(renderer, eng::Affine{}, 255);  // the sprite's own opacity is in its matrix
        renderer.endTarget();
        const auto& px = target->pixels();
        EXPECT_NEAR(px[0], c.r, 1) << c.name;
        EXPECT_NEAR(px[1], c.g, 1) << c.name;
        EXPECT_NEAR(px[2], c.b, 1) << c.name;
        EXPECT_NEAR(px[3], c.a, 1) << c.name;
    }
}

TEST_F(SpriteWithHueTest, AbsentTextureIsLoggedAndTheSpriteStillMade) {
    eng::log::Capture capture;
    auto* sprite = SpriteWithHue::createWithTexture(nullptr);
    // The null texture costs a log line and no more: the caller still gets a sprite, complete with
    // its program state.
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(capture.contains("Invalid texture for sprite"));
    EXPECT_NE(sprite->getProgramState(), nullptr);

    eng::log::Capture none;
    auto tex = texel(0, 0, 255);
    SpriteWithHue::createWithTexture(tex.get());
    EXPECT_FALSE(none.contains("Invalid texture for sprite"));
}

}  // namespace
