// The GL context lost in the middle of a scene and rebuilt, in a real window (run under xvfb-run,
// once in a desktop GL context and once in an OpenGL ES 2.0 one, VEL_GL=es2): a still scene with
// a picture read from a file (whose CPU copy went after upload), one made in memory, a custom
// program and a render target with a hole cut before the loss and one cut while the context is
// gone. Each way a context comes back: dropped and made anew (a GPU reset), restored in place
// (WebGL's webglcontextrestored), and SDL_RENDER_DEVICE_RESET handled by the loop (what SDL tells
// an Android app whose EGL context it had to make anew on resume). The frame after the restore
// matches the frame before the loss pixel for pixel, but for the hole cut meanwhile, which shows;
// the game's clock and logic ran all along; and nothing was read back from the GPU for it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SceneApp.h"
#include "engine/Application.h"
#include "engine/Assets.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/ImageWriter.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/RenderTexture.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "gl/GlRenderer.h"
#include "sdl/SdlContextLoss.h"
#include "sdl/SdlPlatform.h"

namespace {

namespace fs = std::filesystem;

fs::path tmpDir() {
    const char* root = std::getenv("VEL_TEST_TMP");
    fs::path dir = fs::path(root && *root ? root : "/tmp") / "gl-context-loss";
    fs::create_directories(dir);
    return dir;
}

bool esWanted() {
    const char* gl = std::getenv("VEL_GL");
    return gl && std::string(gl) == "es2";
}

eng::Texture* solid(const std::string& name, int w, int h, eng::Color4B c) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
        px[i + 3] = c.a;
    }
    return eng::TextureCache::get().add(std::make_unique<eng::Texture>(name, w, h, std::move(px)));
}

const char* const kSwapFrag = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform float u_scale;
void main() {
    vec4 c = texture2D(u_texture, v_texCoord);
    gl_FragColor = vec4(c.gbr * u_scale, c.a);
}
)";

struct Frame {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    // The pixel under a design point.
    eng::Color4B at(eng::Vec2 d) const {
        const int x = int(d.x * float(width) / 1024), y = int((768 - d.y) * float(height) / 768);
        const uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Pixels of `a` and `b` (the same size) more than `tolerance` apart in a colour channel,
// counting none inside `skip` (design units).
int differing(const Frame& a, const Frame& b, eng::Rect skip = {}, int tolerance = 2) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const eng::Vec2 design{(float(x) + 0.5f) * 1024 / float(a.width),
                                   768 - (float(y) + 0.5f) * 768 / float(a.height)};
            if (skip.size.width > 0 && skip.containsPoint(design)) continue;
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > tolerance) {
                    ++n;
                    break;
                }
        }
    return n;
}

enum class Way {
    Drop,         // destroyed and a new one made (a GPU reset)
    InPlace,      // lost and restored in place (WebGL's lost and restored events)
    DeviceReset,  // SDL_RENDER_DEVICE_RESET in the event queue (Android's new EGL context)
};

struct LossCase {
    const char* name;
    Way way;
};

class GlContextLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(GlContextLoss, TheFrameAfterARestoreMatchesTheFrameBeforeTheLoss) {
    const LossCase& c = GetParam();
    // A picture file, so that its CPU copy goes after upload and comes back from the file.
    const fs::path root = tmpDir() / "assets";
    fs::create_directories(root);
    std::vector<uint8_t> stripes(96 * 64 * 4);
    for (size_t i = 0; i < stripes.size(); i += 4) {
        const bool band = (i / 4 / 96) % 16 < 8;
        stripes[i] = band ? 240 : 20;
        stripes[i + 1] = 120;
        stripes[i + 2] = band ? 30 : 200;
        stripes[i + 3] = 255;
    }
    ASSERT_TRUE(eng::writePng(root / "stripes.png", 96, 64, stripes));
    const fs::path oldRoot = eng::assets::root();
    eng::assets::setRoot(root);

    eng::RenderTexture* target = nullptr;
    eng::Sprite* brush = nullptr;
    eng::Texture* filePicture = nullptr;
    int updates = 0;
    SceneApp app([&](eng::Scene* scene) {
        auto* file = eng::Sprite::create("stripes.png");
        file->setPosition(150, 600);
        scene->addChild(file);
        filePicture = file->getTexture();
        auto* made = eng::Sprite::create();
        made->initWithTexture(
            solid("loss-made-" + std::string(c.name), 80, 80, {30, 200, 90, 255}));
        made->setPosition(350, 600);
        scene->addChild(made);

        auto* program =
            eng::Program::create(eng::shaders::kPositionTextureColorNoMvpVert, kSwapFrag);
        auto* swapped = eng::Sprite::create();
        swapped->initWithTexture(
            solid("loss-orange-" + std::string(c.name), 80, 80, {200, 100, 0, 255}));
        swapped->setPosition(550, 600);
        auto* state = eng::ProgramState::create(program);
        state->setUniform("u_scale", 0.5f);
        swapped->setProgramState(state);
        scene->addChild(swapped);

        // A white target with a hole cut at (40, 120) before the loss.
        target = eng::RenderTexture::create(200, 160);
        target->setPosition(300, 250);  // lower-left corner at (200, 170)
        target->clear(1, 1, 1, 1);
        brush = eng::Sprite::create();
        brush->initWithTexture(
            solid("loss-brush-" + std::string(c.name), 30, 30, {255, 255, 255, 255}));
        brush->setBlendFunc({eng::blend::kZero, eng::blend::kOneMinusSrcAlpha});
        brush->retain();
        brush->setPosition(40, 120);
        target->begin();
        target->drawNode(brush);
        target->end();
        scene->addChild(target);
        scene->schedule([&] { ++updates; }, 0, eng::Node::kForever, 0, "count");
    });

    eng::sdl::Options options;
    options.title = "context loss";
    options.window = {640, 480};
    options.fixedStep = true;
    options.paced = false;
    if (esWanted()) options.gl = eng::sdl::GlApi::Es2;
    Frame before, after;
    int64_t capture = -1;
    Frame* into = nullptr;
    options.overlay = [&](eng::Renderer& r) {
        if (into && eng::Director::get().frames() == capture)
            r.readPixels(into->rgba, into->width, into->height);
    };
    eng::log::Capture log;
    eng::sdl::Session session(app, options);
    ASSERT_TRUE(session.running());
    auto* gl = dynamic_cast<eng::gl::GlRenderer*>(eng::Director::get().getRenderer());
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->context().es, esWanted());

    constexpr int kBefore = 5, kLost = 6, kCutWhileLost = 8, kRestored = 11;
    bool releasedBeforeLoss = false;
    for (int frame = 1; frame <= kRestored; ++frame) {
        if (frame == kBefore) {
            capture = frame;
            into = &before;
        }
        if (frame == kLost) {
            releasedBeforeLoss = filePicture->pixelsReleased();
            if (c.way == Way::Drop) session.glContext()->drop();
            if (c.way == Way::InPlace) session.glContext()->lost();
            if (c.way == Way::DeviceReset) {
                // Handled by the loop at the start of the frame: lost, and back at once.
                SDL_Event e{};
                e.type = SDL_RENDER_DEVICE_RESET;
                ASSERT_EQ(SDL_PushEvent(&e), 1);
            }
        }
        if (frame == kCutWhileLost) {
            // The game draws into the target while there is no context: it must show later.
            brush->setPosition(160, 40);
            target->begin();
            target->drawNode(brush);
            target->end();
        }
        if (frame == kRestored) {
            if (c.way == Way::Drop) {
                ASSERT_TRUE(session.glContext()->recreate());
            }
            if (c.way == Way::InPlace) {
                ASSERT_TRUE(session.glContext()->restored());
            }
            capture = frame;
            into = &after;
        }
        ASSERT_TRUE(session.step()) << "frame " << frame;
    }
    ASSERT_FALSE(before.rgba.empty());
    ASSERT_FALSE(after.rgba.empty()) << "the frame after the restore was drawn";

    EXPECT_TRUE(releasedBeforeLoss) << "the file picture's CPU copy had gone after upload";
    EXPECT_EQ(updates, kRestored) << "the game ran every frame, the lost ones too";
    EXPECT_EQ(gl->totals().contextsLost, 1);
    EXPECT_EQ(gl->totals().contextsRestored, 1);
    EXPECT_EQ(session.glContext()->losses(), 1);
    EXPECT_EQ(session.glContext()->restores(), 1);
    EXPECT_EQ(gl->totals().targetsRebuilt, 1);
    // A reset is over before the second hole is cut: that one is drawn as any other.
    EXPECT_EQ(gl->totals().quadsReplayed, c.way == Way::DeviceReset ? 1 : 2)
        << "the holes cut before the restore drawn again, nothing else";
    EXPECT_EQ(gl->totals().readbacks, 0) << "nothing was read back from the GPU for it";

    // The hole cut while lost is at (200 + 160, 170 + 40); everything else is as before.
    const eng::Rect cutWhileLost{{200 + 160 - 20, 170 + 40 - 20}, {40, 40}};
    EXPECT_EQ(differing(before, after, cutWhileLost), 0);
    EXPECT_GT(differing(before, after), 0) << "the hole cut while lost shows";
    const eng::Color4B hole = after.at({360, 210}), white = after.at({260, 230});
    EXPECT_LT(hole.r + hole.g + hole.b, 10) << "the background shows through the new hole";
    EXPECT_GT(white.r + white.g + white.b, 740);
    EXPECT_LT(after.at({240, 290}).r, 10) << "the hole cut before the loss";
    const eng::Color4B swapped = after.at({550, 600});
    EXPECT_NEAR(swapped.r, 50, 3) << "the program was built again: (200, 100, 0).gbr / 2";
    EXPECT_NEAR(swapped.g, 0, 3);
    EXPECT_NEAR(swapped.b, 100, 3);

    // Asked for now, the target's pixels come back from the GPU once, with both holes.
    const std::vector<uint8_t>& px = target->getTexture()->pixels();
    EXPECT_EQ(gl->totals().readbacks, 1);
    const auto alphaAt = [&](int x, int y) { return px[(size_t(160 - 1 - y) * 200 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(40, 120), 0);
    EXPECT_EQ(alphaAt(160, 40), 0);
    EXPECT_EQ(alphaAt(100, 80), 255);
    EXPECT_FALSE(log.contains("GL error"));

    eng::Director::get().end();
    while (session.step()) {
    }
    brush->release();
    eng::assets::setRoot(oldRoot);
}

INSTANTIATE_TEST_SUITE_P(Ways, GlContextLoss,
                         ::testing::Values(LossCase{"dropped_and_made_anew", Way::Drop},
                                           LossCase{"lost_and_restored_in_place", Way::InPlace},
                                           LossCase{"sdl_render_device_reset", Way::DeviceReset}),
                         [](const auto& param) { return std::string(param.param.name); });

// A render target drawn into more than its record holds: read back once when the record grows
// past its bound, and drawn again from those pixels after a loss.
TEST(GlContextLossRecord, ATargetsLongRecordIsReadBackOnceAndItsContentSurvives) {
    eng::RenderTexture* target = nullptr;
    eng::Sprite* dot = nullptr;
    SceneApp app([&](eng::Scene* scene) {
        target = eng::RenderTexture::create(128, 128);
        target->setPosition(512, 384);
        target->clear(1, 1, 1, 1);
        scene->addChild(target);
        dot = eng::Sprite::create();
        dot->initWithTexture(solid("record-dot", 2, 2, {0, 0, 0, 255}));
        dot->retain();
    });
    eng::sdl::Options options;
    options.title = "record bound";
    options.window = {512, 384};
    options.fixedStep = true;
    options.paced = false;
    if (esWanted()) options.gl = eng::sdl::GlApi::Es2;
    Frame before, after;
    Frame* into = nullptr;
    options.overlay = [&](eng::Renderer& r) {
        if (into) r.readPixels(into->rgba, into->width, into->height);
        into = nullptr;
    };
    eng::sdl::Session session(app, options);
    ASSERT_TRUE(session.running());
    auto* gl = dynamic_cast<eng::gl::GlRenderer*>(eng::Director::get().getRenderer());
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(session.step());
    // One begin/end with one quad more than the bound: dots along the diagonals.
    const size_t quads = eng::gl::GlRenderer::kMaxRecordedQuads + 1;
    target->begin();
    for (size_t i = 0; i < quads; ++i) {
        const float t = float(i % 64) * 2 + 1;
        dot->setPosition(t, (i / 64) % 2 ? t : 128 - t);
        target->drawNode(dot);
    }
    target->end();
    EXPECT_EQ(gl->totals().readbacks, 1) << "read back once, at end()";
    into = &before;
    ASSERT_TRUE(session.step());
    session.glContext()->drop();
    ASSERT_TRUE(session.step());
    ASSERT_TRUE(session.glContext()->recreate());
    into = &after;
    ASSERT_TRUE(session.step());
    ASSERT_FALSE(before.rgba.empty());
    ASSERT_FALSE(after.rgba.empty());
    EXPECT_EQ(differing(before, after), 0) << "the dots drawn again from the pixels read back";
    EXPECT_EQ(gl->totals().quadsReplayed, 0) << "nothing left to replay";
    EXPECT_EQ(gl->totals().readbacks, 1);
    const eng::Color4B centre = after.at({512, 384}), corner = after.at({512 - 60, 384 - 20});
    EXPECT_LT(centre.r, 40) << "a dot where the diagonals cross";
    EXPECT_GT(corner.r, 200) << "white away from them";
    eng::Director::get().end();
    while (session.step()) {
    }
    dot->release();
}

// What SDL says after a swap that failed (SDL names the EGL error): only a lost context counts.
TEST(GlContextLossSwap, OnlyALostContextInTheSwapsErrorCounts) {
    EXPECT_TRUE(eng::sdl::saysContextLost(
        "unable to show color buffer in an OS-native window (call to eglSwapBuffers failed, "
        "reporting an error of EGL_CONTEXT_LOST)"));
    EXPECT_FALSE(eng::sdl::saysContextLost(
        "unable to show color buffer in an OS-native window (call to eglSwapBuffers failed, "
        "reporting an error of EGL_BAD_SURFACE)"));
    EXPECT_FALSE(eng::sdl::saysContextLost(""));
}

}  // namespace
