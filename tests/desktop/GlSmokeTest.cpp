// The SDL backend in a real window (run under xvfb-run, once in a desktop GL context and once in
// an OpenGL ES 2.0 one): a small engine-only scene drawn by the GL renderer, saved through the
// screenshot option and checked where each sprite stands — blending, a hole cut into a render
// target, a custom program whose mat3 swaps the channels, a broken program drawn with the default
// one, a texture changed after its first upload, the fade overlay — at more than one window size,
// since the design space is stretched to fit; a target read back only when its pixels are asked
// for; pictures and a target over a texture size limit forced low, held smaller and drawn at
// their own size; and a new scene's pictures, loaded from files,
// reaching the GPU a few megabytes a frame while the window holds its last frame, so that the first
// frame shown has them all. And the system's lifecycle events, pushed into SDL's queue: low memory
// and termination reach the application (and the store is flushed), and in the background no frame
// runs and the loop sleeps. A session the platform holds (a browser waiting for a scene's files)
// runs no frame and hears no input, and goes on one interval later; the platform's own background
// adds to the window's.
#include <SDL.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "SceneApp.h"
#include "engine/Application.h"
#include "engine/Assets.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Image.h"
#include "engine/ImageWriter.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/RenderTexture.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "gl/GlRenderer.h"
#include "sdl/SdlPlatform.h"

namespace {

namespace fs = std::filesystem;

fs::path tmpDir() {
    const char* root = std::getenv("VEL_TEST_TMP");
    fs::path dir = fs::path(root && *root ? root : "/tmp") / "desktop-smoke";
    fs::create_directories(dir);
    return dir;
}

// A w x h texture of one premultiplied colour, kept by the texture cache.
eng::Texture* solid(const char* name, int w, int h, eng::Color4B c) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
        px[i + 3] = c.a;
    }
    return eng::TextureCache::get().add(std::make_unique<eng::Texture>(name, w, h, std::move(px)));
}

eng::Sprite* sprite(eng::Node* parent, eng::Texture* t, eng::Vec2 at, eng::BlendFunc blend = {}) {
    auto* s = eng::Sprite::create();
    s->initWithTexture(t);
    s->setPosition(at.x, at.y);
    s->setBlendFunc(blend);
    parent->addChild(s);
    return s;
}

// Output channel j = sum over input channels i of in_i * m[i][j] (the matrix is uploaded as
// given, so the program sees its transpose).
const char* const kChannelSwapFrag = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform mat3 u_swap;
uniform float u_scale;
void main() {
    vec4 c = texture2D(u_texture, v_texCoord);
    gl_FragColor = vec4(u_swap * c.rgb * u_scale, c.a);
}
)";

// The screenshot, sampled at design points.
struct Shot {
    eng::DecodedImage image;
    eng::Color4B at(eng::Vec2 design) const {
        const int x = int(design.x * float(image.width) / 1024);
        const int y = int((768 - design.y) * float(image.height) / 768);
        const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// A window of `size` pixels with the GL context this run tests: desktop GL, or OpenGL ES 2.0 when
// VEL_GL=es2 (run() fails when the driver gives the other kind).
eng::sdl::Options windowOptions(eng::Size size) {
    eng::sdl::Options options;
    options.title = "desktop smoke";
    options.window = size;
    const char* gl = std::getenv("VEL_GL");
    if (gl && std::string(gl) == "es2") options.gl = eng::sdl::GlApi::Es2;
    return options;
}

// Runs `app` in a window of `window` pixels and returns the frame at `seconds` of game time;
// `maxTextureSize` > 0 forces the renderer's picture size limit down.
Shot runAndShoot(eng::Application& app, eng::Size window, double seconds, const std::string& tag,
                 int maxTextureSize = 0) {
    eng::sdl::Options options = windowOptions(window);
    options.maxTextureSize = maxTextureSize;
    options.fixedStep = true;
    options.screenshot = tmpDir() / (tag + ".png");
    options.screenshotAt = seconds;
    fs::remove(options.screenshot);
    EXPECT_EQ(eng::sdl::run(app, options), 0);
    std::ifstream in(options.screenshot, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    Shot shot;
    if (auto decoded = eng::decodePng(bytes)) shot.image = std::move(*decoded);
    EXPECT_EQ(shot.image.width, int(window.width));
    EXPECT_EQ(shot.image.height, int(window.height));
    return shot;
}

::testing::AssertionResult near(eng::Color4B got, eng::Color4B want, int tolerance = 3) {
    auto off = [tolerance](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b))
        return ::testing::AssertionFailure()
               << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << "), want ("
               << int(want.r) << ", " << int(want.g) << ", " << int(want.b) << ")";
    return ::testing::AssertionSuccess();
}

int gRun = 0;

class GlSmoke : public ::testing::TestWithParam<eng::Size> {};

TEST_P(GlSmoke, SpritesTargetsAndProgramsShowWhereTheyStandAtAnyWindowSize) {
    const eng::Size window = GetParam();
    struct {
        int holeAlpha = -1, keptAlpha = -1;  // CPU-side pixels of the target after end()
        int readBackAtEnd = -1, readBackWhenAsked = -1;  // the renderer's read-backs by then
        eng::Texture* changing = nullptr;
        bool es = false;  // the context the renderer draws into
    } seen;
    eng::log::Capture capture;

    SceneApp app([&](eng::Scene* scene) {
        ++gRun;
        if (auto* gl = dynamic_cast<eng::gl::GlRenderer*>(eng::Director::get().getRenderer()))
            seen.es = gl->context().es;
        // Top row: plain, premultiplied half green over blue, additive red over blue, opacity.
        sprite(scene, solid("red", 64, 64, {255, 0, 0, 255}), {150, 600});
        sprite(scene, solid("blue", 64, 64, {0, 0, 255, 255}), {350, 600});
        sprite(scene, solid("half-green", 64, 64, {0, 128, 0, 128}), {350, 600});
        sprite(scene, solid("blue", 64, 64, {0, 0, 255, 255}), {550, 600});
        sprite(scene, solid("red", 64, 64, {255, 0, 0, 255}), {550, 600},
               eng::BlendFunc::additive());
        sprite(scene, solid("white", 64, 64, {255, 255, 255, 255}), {750, 600})->setOpacity(128);

        // A white target with a hole cut at (40, 120): off-centre, so a flip would show.
        auto* rt = eng::RenderTexture::create(160, 160);
        rt->clear(1, 1, 1, 1);
        auto* brush = eng::Sprite::create();
        brush->initWithTexture(solid("brush", 40, 40, {255, 255, 255, 255}));
        brush->setPosition(40, 120);
        brush->setBlendFunc({eng::blend::kZero, eng::blend::kOneMinusSrcAlpha});
        rt->begin();
        rt->drawNode(brush);
        rt->end();
        // Nothing is read back at end(): only when the pixels are asked for, once.
        auto* gl = dynamic_cast<eng::gl::GlRenderer*>(eng::Director::get().getRenderer());
        seen.readBackAtEnd = gl ? int(gl->totals().readbacks) : -1;
        const auto& px = rt->getTexture()->pixels();
        seen.readBackWhenAsked = gl ? int(gl->totals().readbacks) : -1;
        seen.holeAlpha = px[(size_t(160 - 1 - 120) * 160 + 40) * 4 + 3];
        seen.keptAlpha = px[(size_t(160 - 1 - 40) * 160 + 40) * 4 + 3];
        rt->setPosition(200, 250);  // placed by its centre: lower-left corner at (120, 170)
        scene->addChild(rt);

        // Channel swap through a custom program: r -> g, g -> b, b -> r, then halved.
        auto* swapProgram =
            eng::Program::create(eng::shaders::kPositionTextureColorNoMvpVert, kChannelSwapFrag);
        eng::ProgramCache::get().addProgram("swap_program", swapProgram);
        auto* swapped = sprite(scene, solid("orange", 64, 64, {200, 100, 0, 255}), {450, 250});
        auto* state = eng::ProgramState::create(swapProgram);
        state->setUniform("u_scale", 0.5f);
        state->setUniformCallback("u_swap", [](eng::ProgramState& s) {
            const float m[9] = {0, 1, 0, 0, 0,
                                1, 1, 0, 0};  // row-major: m[i][j], input i -> output j
            s.setUniformMat3("u_swap", m);
        });
        swapped->setProgramState(state);

        // A program that does not compile: drawn with the default program, logged once.
        auto* broken = eng::Program::create(eng::shaders::kPositionTextureColorNoMvpVert,
                                            "void main() { this is not glsl; }");
        auto* teal = sprite(scene, solid("teal", 64, 64, {10, 200, 30, 255}), {650, 250});
        teal->setProgramState(eng::ProgramState::create(broken));

        // Red at first upload, green from 0.05 s: the new version must reach the GPU.
        seen.changing = solid("changing", 64, 64, {255, 0, 0, 255});
        auto* changing = sprite(scene, seen.changing, {850, 250});
        changing->scheduleOnce(
            [t = seen.changing] {
                auto& p = t->mutablePixels();
                for (size_t i = 0; i < p.size(); i += 4) {
                    p[i] = 0;
                    p[i + 1] = 255;
                }
                t->touch();
            },
            0.05f, "recolour");
    });
    const Shot shot = runAndShoot(app, window, 0.1, "smoke-" + std::to_string(int(window.width)));
    ASSERT_FALSE(shot.image.pixels.empty());

    EXPECT_EQ(seen.es, windowOptions(window).gl == eng::sdl::GlApi::Es2) << "the context asked for";
    EXPECT_TRUE(near(shot.at({150, 600}), {255, 0, 0, 255})) << "opaque sprite";
    EXPECT_TRUE(near(shot.at({350, 600}), {0, 128, 127, 255})) << "premultiplied over";
    EXPECT_TRUE(near(shot.at({550, 600}), {255, 0, 255, 255})) << "additive";
    EXPECT_TRUE(near(shot.at({750, 600}), {128, 128, 128, 255})) << "opacity 128";
    EXPECT_TRUE(near(shot.at({50, 50}), {0, 0, 0, 255})) << "background";

    EXPECT_EQ(seen.readBackAtEnd, 0) << "end() reads nothing back";
    EXPECT_EQ(seen.readBackWhenAsked, 1) << "asking for the pixels does, once";
    EXPECT_EQ(seen.holeAlpha, 0) << "the target's CPU pixels show the hole after end()";
    EXPECT_EQ(seen.keptAlpha, 255);
    EXPECT_TRUE(near(shot.at({120 + 40, 170 + 120}), {0, 0, 0, 255})) << "hole in the target";
    EXPECT_TRUE(near(shot.at({120 + 40, 170 + 40}), {255, 255, 255, 255})) << "target kept white";
    EXPECT_TRUE(near(shot.at({120 + 130, 170 + 130}), {255, 255, 255, 255}));

    EXPECT_TRUE(near(shot.at({450, 250}), {0, 100, 50, 255}))
        << "the mat3 swaps r -> g and g -> b, and u_scale halves";
    EXPECT_TRUE(near(shot.at({650, 250}), {10, 200, 30, 255})) << "broken program: default one";
    EXPECT_TRUE(near(shot.at({850, 250}), {0, 255, 0, 255})) << "re-uploaded after touch()";

    int buildErrors = 0;
    for (const std::string& line : capture.lines())
        if (line.find("failed to build") != std::string::npos) ++buildErrors;
    EXPECT_EQ(buildErrors, 1) << "logged once over every frame";
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, GlSmoke,
                         ::testing::Values(eng::Size{1024, 768}, eng::Size{640, 480},
                                           eng::Size{800, 300}),
                         [](const auto& param) {
                             return std::to_string(int(param.param.width)) + "x" +
                                    std::to_string(int(param.param.height));
                         });

// An old phone's 2048 a side, forced down to 64: a 256 x 128 picture of four coloured quarters
// is held at 64 x 32 on the GPU (logged once) and drawn at its own size, every quarter where it
// stands; a 200 x 100 render target is drawn into at 64 x 32 and read back at its own size, the
// hole cut into it where it was cut.
TEST(GlSmokeLimit, PicturesOverTheLimitAreHeldSmallerAndDrawnAtTheirOwnSize) {
    const eng::Color4B quarters[4] = {
        {220, 30, 30, 255}, {30, 220, 30, 255}, {30, 30, 220, 255}, {220, 220, 30, 255}};
    struct {
        size_t pictureGpu = 0, targetGpu = 0;
        int limit = 0;
        int holeAlpha = -1, keptAlpha = -1, targetWidth = 0;
    } seen;
    eng::log::Capture capture;
    SceneApp app([&](eng::Scene* scene) {
        // Top-left, top-right, bottom-left, bottom-right quarters (rows go down).
        std::vector<uint8_t> px(256 * 128 * 4);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                const eng::Color4B c = quarters[(y >= 64 ? 2 : 0) + (x >= 128 ? 1 : 0)];
                uint8_t* p = px.data() + (size_t(y) * 256 + size_t(x)) * 4;
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = c.a;
            }
        eng::Texture* big = eng::TextureCache::get().add(
            std::make_unique<eng::Texture>("over-the-limit", 256, 128, std::move(px)));
        eng::Sprite* shown = sprite(scene, big, {512, 384});
        auto* rt = eng::RenderTexture::create(200, 100);
        rt->clear(0, 0, 1, 1);
        auto* brush = eng::Sprite::create();
        brush->initWithTexture(solid("limit-brush", 40, 40, {255, 255, 255, 255}));
        brush->setPosition(50, 50);
        brush->setBlendFunc({eng::blend::kZero, eng::blend::kOneMinusSrcAlpha});
        rt->begin();
        rt->drawNode(brush);
        rt->end();
        rt->setPosition(800, 150);
        scene->addChild(rt);
        scene->scheduleOnce(
            [&seen, shown, rt] {
                auto* gl = dynamic_cast<eng::gl::GlRenderer*>(eng::Director::get().getRenderer());
                if (!gl) return;
                seen.limit = gl->maxTextureSize();
                seen.pictureGpu = gl->gpuBytes(*shown->getTexture());
                seen.targetGpu = gl->gpuBytes(*rt->getTexture());
                const std::vector<uint8_t>& t = rt->getTexture()->pixels();
                seen.targetWidth = rt->getTexture()->width();
                seen.holeAlpha = t[(size_t(100 - 1 - 50) * 200 + 50) * 4 + 3];
                seen.keptAlpha = t[(size_t(100 - 1 - 50) * 200 + 150) * 4 + 3];
            },
            0.05f, "look");
    });
    const Shot shot = runAndShoot(app, {1024, 768}, 0.1, "limit", 64);
    ASSERT_FALSE(shot.image.pixels.empty());
    EXPECT_EQ(seen.limit, 64);
    EXPECT_EQ(seen.pictureGpu, 64u * 32 * 4) << "held at 64 x 32";
    EXPECT_EQ(seen.targetGpu, 64u * 32 * 4);
    // Each quarter well inside its own part of the 256 x 128 the picture covers on screen.
    EXPECT_TRUE(near(shot.at({512 - 64, 384 + 32}), quarters[0], 6)) << "top left";
    EXPECT_TRUE(near(shot.at({512 + 64, 384 + 32}), quarters[1], 6)) << "top right";
    EXPECT_TRUE(near(shot.at({512 - 64, 384 - 32}), quarters[2], 6)) << "bottom left";
    EXPECT_TRUE(near(shot.at({512 + 64, 384 - 32}), quarters[3], 6)) << "bottom right";
    EXPECT_TRUE(near(shot.at({512 - 140, 384}), {0, 0, 0, 255})) << "nothing past its left side";
    EXPECT_TRUE(near(shot.at({512 + 140, 384}), {0, 0, 0, 255})) << "nor past its right side";
    EXPECT_EQ(seen.targetWidth, 200) << "the target keeps its own size";
    EXPECT_EQ(seen.holeAlpha, 0) << "read back at 200 x 100, the hole where it was cut";
    EXPECT_EQ(seen.keptAlpha, 255);
    EXPECT_TRUE(near(shot.at({800 - 50, 150}), {0, 0, 0, 255})) << "the hole on screen";
    EXPECT_TRUE(near(shot.at({800 + 50, 150}), {0, 0, 255, 255}));
    int lines = 0;
    for (const std::string& line : capture.lines())
        if (line.find("over-the-limit of 256 x 128 is over the GPU's 64") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1) << "one log line for the picture";
}

TEST(GlSmokeFade, AFadeDarkensTheOldSceneHalfwayToBlackAtAQuarter) {
    SceneApp app([](eng::Scene* scene) {
        auto* white =
            sprite(scene, solid("white-screen", 1024, 768, {255, 255, 255, 255}), {512, 384});
        (void)white;
        // On the first frame, once this scene runs: fade to a red scene over 1 s.
        scene->scheduleOnce(
            [] {
                auto* next = eng::Scene::create();
                sprite(next, solid("red-screen", 1024, 768, {255, 0, 0, 255}), {512, 384});
                eng::Director::get().replaceScene(next, 1.0f);
            },
            0, "fade");
    });
    const Shot shot = runAndShoot(app, {1024, 768}, 0.25, "fade");
    ASSERT_FALSE(shot.image.pixels.empty());
    // A quarter into a 1 s fade: the old (white) scene under black at about half opacity.
    const eng::Color4B c = shot.at({512, 384});
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
    EXPECT_NEAR(c.r, 135, 12);
}

TEST(GlSmokeUpload, ArrivedPicturesGoUpAFewMegabytesAFrameAndOnlyOnce) {
    // 1024 x 768 pictures are 3 MB each: a 4 MB share takes two, the second one past it.
    std::vector<eng::Texture*> pictures;
    for (const char* name : {"up-a", "up-b", "up-c"})
        pictures.push_back(solid(name, 1024, 768, {10, 20, 30, 255}));
    std::vector<size_t> left;
    std::vector<bool> onGpu;
    SceneApp app([&](eng::Scene* scene) {
        scene->scheduleOnce(
            [&] {
                eng::Renderer* renderer = eng::Director::get().getRenderer();
                std::vector<eng::Texture*> arrived = pictures;
                renderer->prepareTextures(arrived);
                left.push_back(arrived.size());
                for (eng::Texture* t : pictures) onGpu.push_back(renderer->gpuBytes(*t) != 0);
                renderer->prepareTextures(arrived);
                left.push_back(arrived.size());
                arrived = pictures;  // all on the GPU already: taken at once, nothing sent again
                renderer->prepareTextures(arrived);
                left.push_back(arrived.size());
            },
            0, "upload");
    });
    eng::sdl::Options options = windowOptions({320, 240});
    options.fixedStep = true;
    options.seconds = 0.1;
    ASSERT_EQ(eng::sdl::run(app, options), 0);
    static_assert(eng::gl::GlRenderer::kUploadBytesPerFrame == 4u << 20);
    EXPECT_EQ(left, (std::vector<size_t>{1, 0, 0}));
    EXPECT_EQ(onGpu, (std::vector<bool>{true, true, false}));
}

TEST(GlSmokeUpload, TheFirstFrameShownOfANewSceneHasAllItsPictures) {
    const fs::path root = tmpDir() / "hold-assets";
    fs::create_directories(root);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("hold" + std::to_string(i) + ".png");
        std::vector<uint8_t> rgba(1024 * 768 * 4, uint8_t(40 * i));
        ASSERT_TRUE(eng::writePng(root / names.back(), 1024, 768, rgba));
    }
    const fs::path oldRoot = eng::assets::root();
    eng::assets::setRoot(root);
    std::vector<eng::Sprite*> shown;
    SceneApp app([&](eng::Scene* scene) {
        for (const auto& name : names) {
            shown.push_back(eng::Sprite::create(name));
            shown.back()->setPosition(512, 384);
            scene->addChild(shown.back());
        }
    });
    int held = 0, presented = 0;
    bool allOnGpuWhenFirstShown = false;
    eng::sdl::Options options = windowOptions({320, 240});
    options.seconds = 2;  // real time: the window holds its frame for the pictures
    options.frameTimed = [&](double, double, bool drawn) {
        if (!drawn) {
            held += presented == 0;
            return;
        }
        if (presented++ > 0) return;
        allOnGpuWhenFirstShown = true;
        const eng::Renderer* renderer = eng::Director::get().getRenderer();
        for (eng::Sprite* s : shown)
            allOnGpuWhenFirstShown &=
                s->getTexture()->ready() && renderer->gpuBytes(*s->getTexture()) != 0;
    };
    EXPECT_EQ(eng::sdl::run(app, options), 0);
    eng::assets::setRoot(oldRoot);
    EXPECT_GE(held, 1) << "18 MB do not go up in one frame";
    EXPECT_GT(presented, 0);
    // A machine too busy to decode them within the hold draws anyway, waiting for them.
    if (held < eng::Director::kMaxHeldFrames) {
        EXPECT_TRUE(allOnGpuWhenFirstShown) << held;
    }
}

// A picture whose header promises 256 x 256 but whose data is cut short is known by its size
// while it decodes and fails to decode when it is first drawn: it draws as a missing picture,
// with no GL error left behind for the next window read (the screenshot).
TEST(GlSmokeUpload, APictureThatFailsToDecodeWhenFirstDrawnDrawsAsMissing) {
    const fs::path root = tmpDir() / "truncated-assets";
    fs::create_directories(root);
    std::vector<uint8_t> rgba(256 * 256 * 4, 200);
    ASSERT_TRUE(eng::writePng(root / "whole.png", 256, 256, rgba));
    {
        std::ifstream in(root / "whole.png", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 120u);
        std::ofstream(root / "cut.png", std::ios::binary).write(bytes.data(), 100);
    }
    const fs::path oldRoot = eng::assets::root();
    eng::assets::setRoot(root);
    // No worker decodes it first: the draw that needs its pixels does, and finds it broken.
    eng::TextureCache::get().setWorkerLimit(0);
    eng::Sprite* cut = nullptr;
    eng::log::Capture capture;
    SceneApp app([&](eng::Scene* scene) {
        sprite(scene, solid("green", 64, 64, {0, 255, 0, 255}), {200, 384});
        cut = eng::Sprite::create("cut.png");
        cut->setPosition(600, 384);
        scene->addChild(cut);
    });
    const Shot shot = runAndShoot(app, {320, 240}, 0.1, "truncated");
    eng::TextureCache::get().setWorkerLimit(eng::TextureCache::defaultWorkerLimit());
    eng::assets::setRoot(oldRoot);
    ASSERT_FALSE(shot.image.pixels.empty()) << "the window was read";
    EXPECT_TRUE(near(shot.at({200, 384}), {0, 255, 0, 255}));
    EXPECT_TRUE(near(shot.at({600, 384}), {0, 0, 0, 255})) << "nothing drawn where it stands";
    EXPECT_FALSE(capture.contains("GL error"));
    EXPECT_TRUE(capture.contains("cut.png"));
}

TEST(GlSmokeRun, RunEndsAfterTheAskedGameTimeAndLeavesTheDirectorClean) {
    int frames = 0;
    SceneApp app([&frames](eng::Scene* scene) {
        scene->schedule([&frames] { ++frames; }, 0, eng::Node::kForever, 0, "count");
    });
    eng::sdl::Options options = windowOptions({320, 240});
    options.fixedStep = true;
    options.seconds = 0.5;
    EXPECT_EQ(eng::sdl::run(app, options), 0);
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 31);
    EXPECT_EQ(eng::Director::get().getRenderer(), nullptr);
    EXPECT_EQ(eng::Director::get().getRunningScene(), nullptr);
}

// Counts the lifecycle hooks and what the director had done when each came.
class LifecycleApp : public SceneApp {
  public:
    using SceneApp::SceneApp;
    void applicationDidEnterBackground() override {
        ++backgrounds;
        framesAtBackground = eng::Director::get().frames();
        wallAtBackground = now(CLOCK_MONOTONIC);
        cpuAtBackground = now(CLOCK_THREAD_CPUTIME_ID);
    }
    void applicationWillEnterForeground() override {
        ++foregrounds;
        framesAtForeground = eng::Director::get().frames();
        awaySeconds = now(CLOCK_MONOTONIC) - wallAtBackground;
        awayCpuSeconds = now(CLOCK_THREAD_CPUTIME_ID) - cpuAtBackground;
    }
    void applicationDidReceiveMemoryWarning() override { ++memoryWarnings; }
    void applicationWillTerminate() override {
        ++terminations;
        eng::KeyValueStore::get().setBoolForKey("saved_at_exit", true);
    }

    static double now(clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    int backgrounds = 0, foregrounds = 0, memoryWarnings = 0, terminations = 0;
    int64_t framesAtBackground = -1, framesAtForeground = -1;
    double wallAtBackground = 0, cpuAtBackground = 0, awaySeconds = 0, awayCpuSeconds = 0;
};

void push(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST(GlSmokeLifecycle, LowMemoryTerminationAndTheBackgroundReachTheAppAndNoFrameRunsAway) {
    const fs::path storeFile = tmpDir() / "lifecycle-store.json";
    fs::remove(storeFile);
    eng::KeyValueStore::get().open(storeFile);
    constexpr Uint32 kAwayMs = 300;
    int64_t lastFrame = 0;
    LifecycleApp app([&](eng::Scene* scene) {
        scene->schedule(
            [&] {
                lastFrame = eng::Director::get().frames();
                if (lastFrame == 3) push(SDL_APP_LOWMEMORY);
                if (lastFrame == 5) {
                    push(SDL_APP_WILLENTERBACKGROUND);
                    // The way back comes from another thread while the loop sleeps.
                    SDL_AddTimer(
                        kAwayMs,
                        [](Uint32, void*) -> Uint32 {
                            SDL_Event e{};
                            e.type = SDL_APP_DIDENTERFOREGROUND;
                            SDL_PushEvent(&e);
                            return 0;
                        },
                        nullptr);
                }
                if (lastFrame == 10) push(SDL_APP_TERMINATING);
            },
            0, eng::Node::kForever, 0, "lifecycle");
    });
    eng::sdl::Options options = windowOptions({320, 240});
    options.fixedStep = true;
    options.seconds = 5;  // a safety net: termination ends the run long before
    EXPECT_EQ(eng::sdl::run(app, options), 0);

    EXPECT_EQ(app.memoryWarnings, 1);
    EXPECT_EQ(app.backgrounds, 1);
    EXPECT_EQ(app.foregrounds, 1);
    EXPECT_EQ(app.framesAtBackground, 5);
    EXPECT_EQ(app.framesAtForeground, 5) << "no frame stepped in the background";
    EXPECT_GE(app.awaySeconds, kAwayMs / 1000.0 / 2);
    EXPECT_LT(app.awayCpuSeconds, app.awaySeconds / 4)
        << "the loop sleeps in the background instead of spinning";
    EXPECT_EQ(app.terminations, 1);
    EXPECT_EQ(lastFrame, 10) << "no frame after the system ends the app";

    // The store was flushed after the hook wrote to it.
    std::ifstream in(storeFile);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\"saved_at_exit\": true"), std::string::npos) << saved;
    eng::KeyValueStore::get().close();
}

// Pushes a left-button click at a window point into SDL's queue.
void pushClick(int x, int y) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
}

TEST(GlSmokeLifecycle, AHeldSessionRunsNoFrameDropsInputAndGoesOnOneIntervalLater) {
    // The browser's loop: the platform steps the session, and holds it while it waits for files.
    int touches = 0;
    LifecycleApp app([&](eng::Scene* scene) {
        auto listener = eng::TouchListener::create();
        listener->onBegan = [&](const eng::Touches&) { ++touches; };
        scene->addEventListener(listener);
    });
    eng::sdl::Options options = windowOptions({320, 240});
    eng::sdl::Session session(app, options);
    ASSERT_TRUE(session.running());
    eng::Director& director = eng::Director::get();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(session.step());
    pushClick(160, 120);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(touches, 1) << "a click is a touch while not held";

    session.hold(true);
    EXPECT_TRUE(session.held());
    const int64_t frames = director.frames();
    const eng::Micros time = director.gameTime();
    pushClick(160, 120);
    push(SDL_APP_WILLENTERBACKGROUND);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(session.step());
        SDL_Delay(40);
    }
    EXPECT_EQ(director.frames(), frames) << "no frame while held";
    EXPECT_EQ(director.gameTime(), time);
    EXPECT_EQ(app.backgrounds, 1) << "the lifecycle is followed while held";
    push(SDL_APP_DIDENTERFOREGROUND);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(app.foregrounds, 1);
    session.hold(false);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(touches, 1) << "the click on the held window was dropped";
    EXPECT_EQ(director.frames(), frames + 1);
    // 200 ms passed on the clock: the first frame after the hold steps one interval.
    EXPECT_NEAR(eng::toSeconds(director.gameTime() - time), 1.0 / 60, 0.004);

    // The platform's own background (a phone held upright) on top of the window's.
    session.setAway(true);
    EXPECT_EQ(app.backgrounds, 2);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(director.frames(), frames + 1) << "no frame while away";
    push(SDL_APP_WILLENTERBACKGROUND);
    push(SDL_APP_DIDENTERFOREGROUND);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(app.foregrounds, 1) << "the window came back, the platform still keeps it away";
    session.setAway(false);
    EXPECT_EQ(app.foregrounds, 2);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(director.frames(), frames + 2);
}

}  // namespace
