// The software renderer against what GL would put in the frame buffer: blend factors, tint and
// opacity, flips, sampling, exact coverage of shared edges, the colour matrix program, the window
// buffer with its fade, and screenshots written as PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

#include "EngineFixture.h"
#include "engine/Image.h"
#include "engine/ImageWriter.h"
#include "engine/Program.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "headless/HeadlessRenderer.h"

namespace {

using eng::BlendFunc;
using eng::Color4B;
namespace blend = eng::blend;

// A texture made in memory from pixels given top row first.
std::unique_ptr<eng::Texture> image(int w, int h, const std::vector<Color4B>& px) {
    // Four bytes a texel in r, g, b, a order, row after row from the top, the layout pixel() reads
    // back. px has to hold w * h colours, since its length is not checked against the size here.
    std::vector<uint8_t> bytes;
    for (Color4B c : px) bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    return std::make_unique<eng::Texture>("test", w, h, std::move(bytes));
}

// Tests that pass no fill rely on it being transparent black, so that what they read back is the
// drawing alone.
std::unique_ptr<eng::Texture> target(int w, int h, Color4B fill = {}) {
    return image(w, h, std::vector<Color4B>(size_t(w) * size_t(h), fill));
}

// The row counts from the top, as in image(). The offset is (row * width + x) * 4, so x = 1 in row
// 2 of a 4-wide texture starts at byte 36. x and row must lie inside the texture, as nothing here
// checks them.
Color4B pixel(const eng::Texture& t, int x, int row) {
    const uint8_t* p = t.pixels().data() + (size_t(row) * size_t(t.width()) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// An axis-aligned quad over [x0, x1] x [y0, y1] showing the whole texture.
eng::Quad quad(float x0, float y0, float x1, float y1, eng::Texture* tex,
               Color4B color = {255, 255, 255, 255}, BlendFunc b = {}) {
    // Corners go bottom left, bottom right, top left, top right. y points up while v points down,
    // so the lower corners carry v = 1 and the top row of the texture lands along y1.
    eng::Quad q;
    q.v[0] = {{x0, y0}, {0, 1}, color};
    q.v[1] = {{x1, y0}, {1, 1}, color};
    q.v[2] = {{x0, y1}, {0, 0}, color};
    q.v[3] = {{x1, y1}, {1, 0}, color};
    q.texture = tex;
    q.blend = b;
    return q;
}

// std::to_string turns the bytes into numbers; streaming a uint8_t directly would print a
// character.
std::string str(Color4B c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// Tests either bracket quads with beginTarget and endTarget to draw into a small texture, or go
// through beginFrame and endFrame to draw a window frame. Results are read back as bytes and
// compared with values worked out by hand.
class HeadlessRendererTest : public enginetest::EngineTest {
  protected:
    // Nearest sampling hands a texel's value on unmixed, so most tests can expect exact bytes. The
    // base class goes first, and tests about sampling or the window pick their own setting.
    void SetUp() override {
        EngineTest::SetUp();
        renderer.setSampling(eng::Sampling::Nearest);
    }
    // Draws `node` into `into` as RenderTexture does: in its parent's space, one unit a pixel.
    void drawInto(eng::Texture& into, eng::Node* node) {
        // The identity transform and a parent opacity of 255 add nothing, so just the node's own
        // position, scale, rotation, opacity and colour shape the result.
        renderer.beginTarget(into);
        node->visit(renderer, eng::Affine{}, 255);
        renderer.endTarget();
    }
    // gtest builds a new fixture object for each test, so frame counts, recorded uniforms and
    // capture requests do not carry over from one test to the next.
    eng::HeadlessRenderer renderer;
};

// For (one, one minus source alpha) red is 204 + 51 * 0.4 = 224.4, stored as 224, and alpha is 153
// + 204 * 0.4 = 234.6, stored as 235. The saturate factor is min(0.6, 1 - 0.8) = 0.2 for the
// colours but 1 for alpha, hence 41, 20, 10 and an unchanged 153.
TEST_F(HeadlessRendererTest, EveryBlendFactorGivesWhatGLWouldStore) {
    // Source (0.8, 0.4, 0.2, 0.6) over destination (0.2, 0.4, 0.6, 0.8); results by hand,
    // rounded to the nearest byte, clamped at 1.
    const Color4B src{204, 102, 51, 153}, dst{51, 102, 153, 204};
    struct Case {
        BlendFunc blend;
        Color4B expected;
    };
    // Most rows pair the factor under test with zero on the other side, so the expected value is
    // one product and a wrong factor cannot hide behind the other term.
    const Case cases[] = {
        {{blend::kOne, blend::kZero}, {204, 102, 51, 153}},
        {{blend::kZero, blend::kOne}, {51, 102, 153, 204}},
        {{blend::kOne, blend::kOne}, {255, 204, 204, 255}},
        {{blend::kOne, blend::kOneMinusSrcAlpha}, {224, 143, 112, 235}},
        {{blend::kSrcAlpha, blend::kOneMinusSrcAlpha}, {143, 102, 92, 173}},
        {{blend::kSrcAlpha, blend::kOne}, {173, 163, 184, 255}},
        {{blend::kSrcColor, blend::kZero}, {163, 41, 10, 92}},
        {{blend::kOneMinusSrcColor, blend::kZero}, {41, 61, 41, 61}},
        {{blend::kDstColor, blend::kZero}, {41, 41, 31, 122}},
        {{blend::kOneMinusDstColor, blend::kZero}, {163, 61, 20, 31}},
        {{blend::kDstAlpha, blend::kZero}, {163, 82, 41, 122}},
        {{blend::kOneMinusDstAlpha, blend::kOne}, {92, 122, 163, 235}},
        {{blend::kSrcAlphaSaturate, blend::kZero}, {41, 20, 10, 153}},
        {{blend::kZero, blend::kSrcColor}, {41, 41, 31, 122}},
        {{blend::kZero, blend::kOneMinusSrcColor}, {10, 61, 122, 82}},
        {{blend::kZero, blend::kSrcAlpha}, {31, 61, 92, 122}},
        {{blend::kZero, blend::kOneMinusSrcAlpha}, {20, 41, 61, 82}},
        {{blend::kZero, blend::kDstAlpha}, {41, 82, 122, 163}},
        {{blend::kZero, blend::kOneMinusDstAlpha}, {10, 20, 31, 41}},
        {{blend::kZero, blend::kDstColor}, {10, 41, 92, 163}},
        {{blend::kZero, blend::kOneMinusDstColor}, {41, 61, 61, 41}},
    };
    // With a single texel, wherever a pixel samples the picture it gets exactly src.
    const auto texel = image(1, 1, {src});
    for (const Case& c : cases) {
        // Blending reads the destination, so each case needs a target that still holds dst and not
        // the previous case's result.
        auto rt = target(2, 2, dst);
        renderer.beginTarget(*rt);
        // White as vertex colour multiplies by one and leaves the texel as the blend source.
        renderer.submit(quad(0, 0, 2, 2, texel.get(), {255, 255, 255, 255}, c.blend));
        renderer.endTarget();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(pixel(*rt, x, y), c.expected)
                    << std::hex << c.blend.src << "/" << c.blend.dst << " got "
                    << str(pixel(*rt, x, y));
    }
}

// Both the result and the log matter: a bad factor must not stop the drawing, and a quad drawn
// frame after frame must not flood the log.
TEST_F(HeadlessRendererTest, UnknownBlendFactorIsLoggedOnceAndDrawnWithTheDefault) {
    eng::log::Capture capture;
    const auto texel = image(1, 1, {{255, 0, 0, 255}});
    auto rt = target(1, 1, {0, 0, 255, 255});
    renderer.beginTarget(*rt);
    // The tint scales the red texel to (128, 0, 0, 128), which is the premultiplied form the
    // default blending expects.
    for (int i = 0; i < 3; ++i)
        renderer.submit(quad(0, 0, 1, 1, texel.get(), {128, 128, 128, 128}, {0x9999, blend::kOne}));
    renderer.endTarget();
    int lines = 0;
    // The comparison adds 0 or 1, so this counts lines that mention the factor, however often one
    // line does.
    for (const std::string& line : capture.lines()) lines += line.find("0x9999") != line.npos;
    EXPECT_EQ(lines, 1);
    // Three times half-opaque red over blue with (one, one minus source alpha): red 128, 192,
    // 224 and blue 127, 63, 31.
    EXPECT_EQ(pixel(*rt, 0, 0), (Color4B{224, 0, 31, 255}));
}

TEST_F(HeadlessRendererTest, SpriteOpacityAndTintReachThePixelsPremultiplied) {
    // The cache takes over the texture and hands back a plain pointer, which stays usable for the
    // sprites of all the cases below.
    auto* texture = eng::TextureCache::get().add(image(1, 1, {{255, 255, 255, 255}}));
    struct Case {
        uint8_t opacity;
        eng::Color3B tint;
        Color4B expected;  // over opaque blue
    };
    // Opacity scales the colour as well as alpha. Red at opacity 128 becomes (128, 0, 0, 128), and
    // over blue that gives red 128 and blue 255 * 127/255 = 127. Without premultiplying, red would
    // arrive as 255.
    const Case cases[] = {
        {255, {255, 255, 255}, {255, 255, 255, 255}},
        {128, {255, 255, 255}, {128, 128, 255, 255}},  // 128 + 255 * 127/255
        {255, {255, 0, 0}, {255, 0, 0, 255}},
        {128, {255, 0, 0}, {128, 0, 127, 255}},
        {0, {255, 255, 255}, {0, 0, 255, 255}},  // fully transparent: nothing drawn
    };
    for (const Case& c : cases) {
        auto rt = target(2, 2, {0, 0, 255, 255});
        auto* sprite = eng::Sprite::create();
        sprite->setTexture(texture);
        // The one-pixel picture doubled and centred on (1, 1) spans 0 to 2 both ways and so fills
        // the target.
        sprite->setScale(2);
        sprite->setPosition(1, 1);
        sprite->setOpacity(c.opacity);
        sprite->setColor(c.tint);
        drawInto(*rt, sprite);
        EXPECT_EQ(pixel(*rt, 1, 1), c.expected)
            << int(c.opacity) << " got " << str(pixel(*rt, 1, 1));
    }
}

TEST_F(HeadlessRendererTest, FlipsMirrorThePictureAndUnflippedShowsItUpright) {
    const Color4B r{255, 0, 0, 255}, g{0, 255, 0, 255}, b{0, 0, 255, 255}, w{255, 255, 255, 255};
    // Four different colours make each of the four orientations distinct, so a swapped axis cannot
    // pass for the right one.
    auto* texture = eng::TextureCache::get().add(image(2, 2, {r, g, b, w}));  // top row r g
    struct Case {
        bool flipX, flipY;
        Color4B topLeft, topRight, bottomLeft, bottomRight;
    };
    // Flipping in x swaps the columns, so rows r g / b w become g r / w b. Flipping in y swaps the
    // rows, and both together turn the picture by half a turn.
    for (const Case& c : {Case{false, false, r, g, b, w}, Case{true, false, g, r, w, b},
                          Case{false, true, b, w, r, g}, Case{true, true, w, b, g, r}}) {
        auto rt = target(2, 2);
        auto* sprite = eng::Sprite::create();
        sprite->setTexture(texture);
        // A 2 x 2 picture centred on (1, 1) puts one texel on one pixel, so each corner can be
        // checked alone.
        sprite->setPosition(1, 1);
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        drawInto(*rt, sprite);
        EXPECT_EQ(pixel(*rt, 0, 0), c.topLeft) << c.flipX << c.flipY;
        EXPECT_EQ(pixel(*rt, 1, 0), c.topRight) << c.flipX << c.flipY;
        EXPECT_EQ(pixel(*rt, 0, 1), c.bottomLeft) << c.flipX << c.flipY;
        EXPECT_EQ(pixel(*rt, 1, 1), c.bottomRight) << c.flipX << c.flipY;
    }
}

TEST_F(HeadlessRendererTest, NearestAndBilinearSamplingOfAStretchedPicture) {
    // Two texels stretched over four pixels put sample points between texel centres, where the two
    // modes differ.
    const auto ramp = image(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}});
    struct Case {
        eng::Sampling sampling;
        uint8_t expected[4];
    };
    // Pixel centres at u = 1/8, 3/8, 5/8, 7/8; bilinear weights 0, 1/4, 3/4, 1 (edges clamped).
    for (const Case& c : {Case{eng::Sampling::Nearest, {0, 0, 255, 255}},
                          Case{eng::Sampling::Bilinear, {0, 64, 191, 255}}}) {
        // Bilinear position is u * 2 - 0.5. At u = 3/8 that is 0.25, giving 255 * 0.25 = 63.75,
        // stored as 64; at u = 1/8 it is -0.25, held at texel 0. Nearest takes the texel u falls
        // in: 0, 0, 1, 1.
        renderer.setSampling(c.sampling);
        auto rt = target(4, 1);
        renderer.beginTarget(*rt);
        renderer.submit(quad(0, 0, 4, 1, ramp.get()));
        renderer.endTarget();
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(*rt, x, 0).r, c.expected[x]) << x;
    }
}

TEST_F(HeadlessRendererTest, SharedEdgesAreDrawnExactlyOnceEvenWhenTurned) {
    // Additive drawing shows any pixel covered twice (200) or a gap (0 inside the shape).
    auto* texture = eng::TextureCache::get().add(image(1, 1, {{100, 100, 100, 100}}));
    // Zero degrees gives upright edges, 45 a diagonal, and the other two angles slopes that cross
    // the pixel grid irregularly.
    for (float degrees : {0.0f, 30.0f, 45.0f, 117.0f}) {
        auto rt = target(64, 64);
        auto* holder = eng::Node::create();
        // Half of the 12.6 width is 6.3, so the quads span -12.6 to 0 and 0 to 12.6 and have the
        // whole edge at x = 0 in common.
        for (float dx : {-6.3f, 6.3f}) {  // two quads meeting at x = 0 of the holder
            auto* s = eng::Sprite::create();
            s->setTexture(texture);
            s->setScale(12.6f, 30.2f);
            s->setPosition(dx, 0);
            s->setBlendFunc({blend::kOne, blend::kOne});
            holder->addChild(s);
        }
        // The fractional centre keeps the edges off the pixel borders. Half the diagonal is about
        // 19.7, so at any angle the shape stays inside the 64 x 64 target and none of its area is
        // cut off.
        holder->setPosition(32.2f, 31.7f);
        holder->setRotation(degrees);
        drawInto(*rt, holder);
        int covered = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t v = pixel(*rt, x, y).r;
                // ASSERT ends the test at the first wrong pixel, so a broken edge does not print
                // thousands of failures.
                ASSERT_TRUE(v == 0 || v == 100)
                    << degrees << " at " << x << "," << y << ": " << int(v);
                // The area is 761.04 and the allowance 110.8, so between 651 and 871 covered
                // pixels pass.
                covered += v == 100;
            }
        // The union is a 25.2 x 30.2 rectangle: its area in pixels, give or take the border.
        EXPECT_NEAR(covered, 25.2 * 30.2, 2 * (25.2 + 30.2)) << degrees;
    }
}

// The quad copies the row one pixel to the right. Reading pixels already overwritten in this draw
// would smear the red one along the whole row; reading the former ones gives r r g b.
TEST_F(HeadlessRendererTest, DrawingATargetIntoItselfSamplesItsFormerPixels) {
    const Color4B r{255, 0, 0, 255}, g{0, 255, 0, 255}, b{0, 0, 255, 255}, w{255, 255, 255, 255};
    auto rt = image(4, 1, {r, g, b, w});
    renderer.beginTarget(*rt);
    // The quad runs from 1 to 5 to keep one texel to a pixel. Its last column lies outside the
    // target, so white drops off, and pixel 0 is not covered and stays red. (one, zero) makes it a
    // plain copy.
    renderer.submit(quad(1, 0, 5, 1, rt.get(), {255, 255, 255, 255}, {blend::kOne, blend::kZero}));
    renderer.endTarget();
    EXPECT_EQ(pixel(*rt, 0, 0), r);
    EXPECT_EQ(pixel(*rt, 1, 0), r);
    EXPECT_EQ(pixel(*rt, 2, 0), g);
    EXPECT_EQ(pixel(*rt, 3, 0), b);
}

TEST_F(HeadlessRendererTest, TargetsAreTouchedWhenDrawnOrCleared) {
    auto rt = target(2, 2);
    const uint64_t before = rt->version();
    renderer.clearTarget(*rt, {1, 2, 3, 4});
    EXPECT_GT(rt->version(), before);
    // The clear colour is stored as given: premultiplying 1, 2, 3 by an alpha of 4 would have
    // rounded them to 0.
    EXPECT_EQ(pixel(*rt, 1, 1), (Color4B{1, 2, 3, 4}));
    const uint64_t cleared = rt->version();
    // Nothing is submitted between the two calls, and the version has to rise all the same.
    renderer.beginTarget(*rt);
    renderer.endTarget();
    EXPECT_GT(rt->version(), cleared);
}

// The hue sprite's program: u_hue is uploaded from a row-major array without transposition, so
// output channel j = sum over i of input i * m[i][j]; alpha = texel alpha * u_alpha; the vertex
// colour is not used.
TEST_F(HeadlessRendererTest, ColourMatrixProgramTurnsRedIntoGreenAndScalesAlpha) {
    // Neither string is shader source, so the expected colours depend on the uniforms handed over
    // and not on any program text.
    auto* program = eng::Program::create("vertex", "fragment");
    auto* state = eng::ProgramState::create(program);
    // The state is used by four draws and looked up again afterwards, so the test holds its own
    // reference until the matching release() at the end.
    state->retain();
    // m[0][1] = m[1][2] = m[2][0] = 1: a third of a turn, red -> green -> blue -> red.
    const float third[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    int callbacks = 0;
    // The lambda refers to locals of this test, which outlive the draws that call it. It runs as
    // part of drawing, so the matrix is set anew for each quad.
    state->setUniformCallback("u_hue", [&](eng::ProgramState& s) {
        ++callbacks;
        s.setUniformMat3("u_hue", third);
    });
    struct Case {
        Color4B texel;
        float alpha;
        Color4B expected;  // over transparent black, default blending
    };
    // Red is input 0 and m[0][1] = 1, so it comes out in channel 1, green. A transposed matrix
    // would give blue instead, which is how these cases tell the two conventions apart.
    const Case cases[] = {
        {{255, 0, 0, 255}, 1.0f, {0, 255, 0, 255}},
        {{0, 255, 0, 255}, 1.0f, {0, 0, 255, 255}},
        {{0, 0, 255, 255}, 1.0f, {255, 0, 0, 255}},
        {{200, 0, 0, 255}, 0.5f, {0, 200, 0, 128}},  // rgb is the matrix's job; alpha halves
    };
    for (const Case& c : cases) {
        // u_alpha is set directly and u_hue through the callback, so the cases cover both ways a
        // uniform can reach a draw. 255 * 0.5 = 127.5 is stored as 128.
        state->setUniform("u_alpha", c.alpha);
        const auto texel = image(1, 1, {c.texel});
        auto rt = target(1, 1);
        eng::Quad q = quad(0, 0, 1, 1, texel.get(), {0, 0, 0, 255});  // a tint that is ignored
        q.program = state;
        renderer.beginTarget(*rt);
        renderer.submit(q);
        renderer.endTarget();
        EXPECT_EQ(pixel(*rt, 0, 0), c.expected) << str(c.texel) << " got " << str(pixel(*rt, 0, 0));
    }
    // Four cases with one submit each: the callback runs once for a quad.
    EXPECT_EQ(callbacks, 4);
    // The record is looked up by state and holds the values of the latest draw, so u_alpha is the
    // 0.5 of the last case. A null state has no record.
    const auto* seen = renderer.uniformsAtLastDraw(state);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->at("u_hue"), std::vector<float>(third, third + 9));
    EXPECT_EQ(seen->at("u_alpha"), std::vector<float>{0.5f});
    EXPECT_EQ(renderer.uniformsAtLastDraw(nullptr), nullptr);
    state->release();
}

TEST_F(HeadlessRendererTest, UniformsAreRecordedAndQuadsCountedEvenWithoutWindowPixels) {
    auto* texture = eng::TextureCache::get().add(image(1, 1, {{255, 255, 255, 255}}));
    auto* program = eng::Program::create("vertex", "fragment");
    for (int i = 0; i < 3; ++i) {
        auto* s = eng::Sprite::create();
        s->setTexture(texture);
        scene->addChild(s);
        if (i == 0) {
            auto* state = eng::ProgramState::create(program);
            // The lambda keeps its own copy of the counter, which is why it is mutable: this local
            // is gone when the loop body ends, long before the frames are drawn.
            int draws = 0;
            state->setUniformCallback("u_alpha", [draws](eng::ProgramState& st) mutable {
                st.setUniform("u_alpha", float(++draws));
            });
            s->setProgramState(state);
        }
    }
    // The director holds a plain pointer to a member of this fixture, so it is taken back right
    // after the two frames, before the renderer can go out of scope.
    eng::Director::get().setRenderer(&renderer);
    step(2);
    eng::Director::get().setRenderer(nullptr);
    // lastFrame() covers one frame and totalQuads() adds up both, 2 * 3 = 6. The quads go to the
    // window, so none count as target quads.
    EXPECT_EQ(renderer.lastFrame().quads, 3);
    EXPECT_EQ(renderer.lastFrame().programQuads, 1);
    EXPECT_EQ(renderer.lastFrame().targetQuads, 0);
    EXPECT_EQ(renderer.framesDrawn(), 2);
    EXPECT_EQ(renderer.totalQuads(), 6);
    // The state was a local of the loop, so it is fetched again from the first child, the one
    // sprite that was given a state.
    const eng::ProgramState* state =
        static_cast<eng::Sprite*>(scene->getChildren()[0])->getProgramState();
    ASSERT_NE(renderer.uniformsAtLastDraw(state), nullptr);
    // The callback counted 1 in the first frame and 2 in the second, and the later value is the
    // one kept.
    EXPECT_EQ(renderer.uniformsAtLastDraw(state)->at("u_alpha"), std::vector<float>{2.0f});
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_FALSE(renderer.readPixels(rgba, w, h)) << "the window is not drawn unless asked";
}

TEST_F(HeadlessRendererTest, WindowPixelsComeTopRowFirstAndFadeDarkensThem) {
    eng::HeadlessRenderer window({.rasteriseWindow = true, .sampling = eng::Sampling::Nearest});
    const auto white = image(1, 1, {{255, 255, 255, 255}});
    window.beginFrame({1024, 768});
    // y points up, so 758 to 768 in a 768-high window becomes rows 0 to 9 of the picture.
    window.submit(quad(0, 758, 10, 768, white.get()));  // top-left corner of design space
    window.endFrame();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(window.readPixels(rgba, w, h));
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    // It captures rgba by reference and so reads whichever frame readPixels() fetched last. The
    // fixed row length of 1024 is sound because the width was asserted just above.
    auto at = [&](int x, int row) {
        const uint8_t* p = &rgba[(size_t(row) * 1024 + size_t(x)) * 4];
        return Color4B{p[0], p[1], p[2], p[3]};
    };
    // (9, 9) is the last covered pixel and (10, 0) the first one outside. The bottom left corner
    // would be white if the rows came out upside down.
    EXPECT_EQ(at(0, 0), (Color4B{255, 255, 255, 255}));
    EXPECT_EQ(at(9, 9), (Color4B{255, 255, 255, 255}));
    EXPECT_EQ(at(10, 0), (Color4B{0, 0, 0, 255})) << "the rest is cleared to black";
    EXPECT_EQ(at(0, 767), (Color4B{0, 0, 0, 255}));

    struct Case {
        uint8_t alpha;
        uint8_t expected;
    };
    // The fade puts black over the finished picture: at alpha 128 white keeps 255 * 127/255 = 127,
    // while the pixel's own alpha stays 255.
    for (Case c : {Case{0, 255}, Case{128, 127}, Case{255, 0}}) {
        window.beginFrame({1024, 768});
        window.submit(quad(500, 300, 600, 400, white.get()));
        // The fade has to follow the quads and come before endFrame(), since it darkens what is
        // already in the buffer.
        window.fadeOverlay(c.alpha);
        window.endFrame();
        EXPECT_EQ(window.lastFrame().lastFadeAlpha, c.alpha);
        ASSERT_TRUE(window.readPixels(rgba, w, h));
        EXPECT_EQ(at(512, 384), (Color4B{c.expected, c.expected, c.expected, 255})) << int(c.alpha);
    }
}

TEST_F(HeadlessRendererTest, CaptureNextFrameRasterisesThatFrameOnly) {
    const auto white = image(1, 1, {{255, 255, 255, 255}});
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // One white quad covers the whole 8 x 8 window, so a captured frame is 256 bytes of 255.
    auto frame = [&] {
        renderer.beginFrame({8, 8});
        renderer.submit(quad(0, 0, 8, 8, white.get()));
        renderer.endFrame();
    };
    frame();
    EXPECT_FALSE(renderer.readPixels(rgba, w, h));
    // The request is made before beginFrame() and lasts for one frame. After the third frame
    // readPixels() fails again instead of handing out the older picture.
    renderer.captureNextFrame();
    frame();
    ASSERT_TRUE(renderer.readPixels(rgba, w, h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(rgba, std::vector<uint8_t>(8 * 8 * 4, 255));
    frame();
    EXPECT_FALSE(renderer.readPixels(rgba, w, h));
}

TEST_F(HeadlessRendererTest, ScreenshotSurvivesAPngRoundTrip) {
    eng::HeadlessRenderer window({.rasteriseWindow = true, .sampling = eng::Sampling::Nearest});
    const auto red = image(1, 1, {{255, 0, 0, 255}});
    // Premultiplied, this is pure green at alpha 100. PNG stores straight colour, so green goes
    // out as 255 and comes back as 255 * 100/255 = 100.
    const auto halfGreen = image(1, 1, {{0, 100, 0, 100}});
    window.beginFrame({64, 32});
    window.submit(quad(0, 0, 32, 32, red.get()));
    // Default blending over the opaque black window would give alpha 100 + 155 = 255 and leave
    // nothing half transparent to test.
    eng::Quad replace = quad(32, 0, 64, 16, halfGreen.get(), {255, 255, 255, 255},
                             {blend::kOne, blend::kZero});  // leaves a half-transparent patch
    window.submit(replace);
    window.endFrame();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(window.readPixels(rgba, w, h));

    const auto dir = enginetest::freshTempDir();
    ASSERT_TRUE(eng::writePng(dir / "shot.png", w, h, rgba));
    std::ifstream in(dir / "shot.png", std::ios::binary);
    // The empty braces are the end-of-stream iterator. The file is opened as binary so that no
    // byte is changed on the way in.
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto decoded = eng::decodePng(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 32);
    ASSERT_EQ(decoded->pixels.size(), rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i)  // premultiplied both ways: off by one at most
        ASSERT_LE(std::abs(int(decoded->pixels[i]) - int(rgba[i])), 1) << i;
    // Opaque pixels come back exactly; the patch is still half transparent.
    EXPECT_EQ(decoded->pixels[0], 255);
    // The patch covers y from 0 to 16, the lowest 16 rows, so row 31 and column 40 lie inside it.
    // The byte offset is (31 * 64 + 40) * 4 = 8096.
    const size_t patch = (size_t(31) * 64 + 40) * 4;
    EXPECT_EQ(decoded->pixels[patch + 3], 100);
    EXPECT_EQ(decoded->pixels[patch + 1], 100);
}

TEST_F(HeadlessRendererTest, PngWriterRefusesBadInputAndUnwritablePaths) {
    eng::log::Capture capture;
    // Sixteen bytes are right for 2 x 2 pixels, so 3 x 3, which needs 36, fails on size, while the
    // second call has a fitting size and fails on its missing folder.
    const std::vector<uint8_t> four(4 * 4, 255);
    EXPECT_FALSE(eng::writePng(enginetest::freshTempDir() / "bad.png", 3, 3, four));
    EXPECT_FALSE(eng::writePng(enginetest::freshTempDir() / "no" / "dir" / "x.png", 2, 2, four));
    EXPECT_FALSE(eng::writePng(enginetest::freshTempDir() / "empty.png", 0, 0, {}));
    EXPECT_TRUE(capture.contains("cannot open"));
}

}  // namespace
