// One frame of the GL renderer under Xvfb's software GL: about 600 sprites over a handful of
// textures plus three particle-like batches of additive quads, from the director's frame to the
// last pixel drawn (glFinish); and the laddu bite's frame on its own: a brush drawn into a
// window-sized render target (begin, drawNode, end) and the target shown. Built only into
// desktop_bench (bench/desktop_bench.cmake), which must run under `xvfb-run -a -s "-screen 0
// 1024x768x24"`.
#ifdef VEL_GL_BENCH

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/RenderTexture.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "gl/GlRenderer.h"
#include "sdl/SdlPlatform.h"

namespace {

eng::Texture* solid(const char* name, int side, eng::Color4B c) {
    std::vector<uint8_t> px(size_t(side) * size_t(side) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
        px[i + 3] = c.a;
    }
    return eng::TextureCache::get().add(
        std::make_unique<eng::Texture>(name, side, side, std::move(px)));
}

class BenchApp : public eng::Application {
  public:
    bool applicationDidFinishLaunching() override {
        eng::Director::get().getOpenGLView()->setDesignResolutionSize(
            1024, 768, eng::ResolutionPolicy::ExactFit);
        auto* scene = eng::Scene::create();
        eng::Texture* pictures[] = {solid("a", 64, {200, 40, 40, 255}),
                                    solid("b", 48, {40, 200, 40, 255}),
                                    solid("c", 96, {20, 20, 120, 200})};
        // 600 sprites, a texture change every 50 (the scenes' typical layering).
        for (int i = 0; i < 600; ++i) {
            auto* s = eng::Sprite::create();
            s->initWithTexture(pictures[(i / 50) % 3]);
            s->setPosition(float((i * 37) % 1024), float((i * 53) % 768));
            s->setRotation(float(i % 90));
            scene->addChild(s);
        }
        // Three bursts of 150 additive quads each.
        eng::Texture* spark = solid("spark", 16, {255, 200, 80, 255});
        for (int burst = 0; burst < 3; ++burst) {
            auto* node = eng::Node::create();
            scene->addChild(node, 10);
            for (int i = 0; i < 150; ++i) {
                auto* p = eng::Sprite::create();
                p->initWithTexture(spark);
                p->setBlendFunc(eng::BlendFunc::additive());
                p->setPosition(float(200 + burst * 300 + (i * 7) % 120),
                               float(300 + (i * 11) % 150));
                p->setOpacity(uint8_t(80 + i % 170));
                node->addChild(p);
            }
        }
        eng::Director::get().runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

void BM_GlFrame600Sprites3Bursts(benchmark::State& state) {
    BenchApp app;
    eng::sdl::Options options;
    options.fixedStep = true;
    bool measured = false;
    options.overlay = [&](eng::Renderer& r) {
        if (measured) return;
        measured = true;
        auto* gl = dynamic_cast<eng::gl::GlRenderer*>(&r);
        for (auto _ : state) {
            eng::Director::get().mainLoop(16667);
            if (gl) gl->finish();
        }
        if (gl) state.counters["drawCalls"] = gl->currentFrame().drawCalls;
        eng::Director::get().end();
    };
    if (eng::sdl::run(app, options) != 0) state.SkipWithError("no GL window (run under xvfb-run)");
}
BENCHMARK(BM_GlFrame600Sprites3Bursts)->Unit(benchmark::kMillisecond);

// A 1024 x 768 render target shown over the whole window, as the laddu scene's is, and a 40 x 40
// brush cutting a hole into it once a frame, each time somewhere else.
class BiteApp : public eng::Application {
  public:
    bool applicationDidFinishLaunching() override {
        eng::Director::get().getOpenGLView()->setDesignResolutionSize(
            1024, 768, eng::ResolutionPolicy::ExactFit);
        auto* scene = eng::Scene::create();
        target = eng::RenderTexture::create(1024, 768);
        target->setPosition(512, 384);
        target->clear(0.9f, 0.6f, 0.2f, 1);
        scene->addChild(target);
        brush = eng::Sprite::create();
        brush->initWithTexture(solid("brush", 40, {255, 255, 255, 255}));
        brush->setBlendFunc({eng::blend::kZero, eng::blend::kOneMinusSrcAlpha});
        scene->addChild(brush);
        brush->setVisible(false);  // drawn only into the target
        eng::Director::get().runWithScene(scene);
        return true;
    }
    void bite(int n) {
        brush->setVisible(true);
        brush->setPosition(float((n * 37) % 1024), float((n * 53) % 768));
        target->begin();
        target->drawNode(brush);
        target->end();
        brush->setVisible(false);
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    eng::RenderTexture* target = nullptr;
    eng::Sprite* brush = nullptr;
};

void BM_GlFrameOneBiteIntoAWindowSizedTarget(benchmark::State& state) {
    BiteApp app;
    eng::sdl::Options options;
    options.fixedStep = true;
    bool measured = false;
    options.overlay = [&](eng::Renderer& r) {
        if (measured) return;
        measured = true;
        auto* gl = dynamic_cast<eng::gl::GlRenderer*>(&r);
        int n = 0;
        for (auto _ : state) {
            app.bite(++n);
            eng::Director::get().mainLoop(16667);
            if (gl) gl->finish();
        }
        eng::Director::get().end();
    };
    if (eng::sdl::run(app, options) != 0) state.SkipWithError("no GL window (run under xvfb-run)");
}
BENCHMARK(BM_GlFrameOneBiteIntoAWindowSizedTarget)->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // VEL_GL_BENCH
