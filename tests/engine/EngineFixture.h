// Shared fixture of the engine's unit tests: a fresh director with one running scene, a fixed
// 1/60 s clock, input injected through the director's queue, and a check that every object made
// during the test is gone again after the reset.
//
//     class SchedulerTest : public enginetest::EngineTest {};
//     TEST_F(SchedulerTest, X) { node()->scheduleOnce(fn, 0.5f, "k"); step(30); ... }
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Assets.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace enginetest {

// A node that tells when it dies and lets a test hook its update and draw.
class Probe : public eng::Node {
  public:
    static Probe* create(std::string label = {}, std::vector<std::string>* drawLog = nullptr) {
        auto* p = eng::makeAutoreleased<Probe>();
        p->label = std::move(label);
        p->drawLog = drawLog;
        return p;
    }
    ~Probe() override { *destroyed = true; }
    void update(float dt) override {
        if (onUpdate) onUpdate(dt);
    }
    void draw(eng::Renderer&, const eng::Affine&, uint8_t displayedOpacity) override {
        drawnOpacity = displayedOpacity;
        if (drawLog) drawLog->push_back(label);
    }

    std::string label;
    std::vector<std::string>* drawLog = nullptr;  // not owned
    std::function<void(float)> onUpdate;
    int drawnOpacity = -1;  // the displayed opacity the last draw was given
    std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);
};

// A scene that tells when it dies.
class ProbeScene : public eng::Scene {
  public:
    static ProbeScene* create() { return eng::makeAutoreleased<ProbeScene>(); }
    ~ProbeScene() override { *destroyed = true; }
    std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);
};

// Draws nothing; lets visit() run without a backend.
class NullRenderer : public eng::Renderer {
  public:
    void beginFrame(eng::Size) override {}
    void submit(const eng::Quad&) override { ++quads; }
    void fadeOverlay(uint8_t) override {}
    void endFrame() override {}
    void beginTarget(eng::Texture&) override {}
    void endTarget() override {}
    void clearTarget(eng::Texture&, eng::Color4B) override {}
    int quads = 0;
};

// A picture of the given size known to the texture cache without any file (once per context).
inline eng::Texture* picture(const std::string& name, int width, int height) {
    static std::map<std::string, eng::Texture*> made;
    static int generation = 0;
    if (generation != eng::Context::get().generation()) {  // a restart emptied the cache
        made.clear();
        generation = eng::Context::get().generation();
    }
    if (auto it = made.find(name); it != made.end()) return it->second;
    auto texture = std::make_unique<eng::Texture>(
        name, width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 255));
    eng::Texture* added = eng::TextureCache::get().add(std::move(texture));
    made.emplace(name, added);
    return added;
}

// An empty directory of this test's own (tests may run in parallel processes).
inline std::filesystem::path freshTempDir() {
    namespace fs = std::filesystem;
    const char* base = std::getenv("VEL_TEST_TMP");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string("eng-") + (info ? info->test_suite_name() : "x") + "-" +
                       (info ? info->name() : "x") + "-" + std::to_string(getpid());
    for (char& c : leaf)
        if (c == '/') c = '_';
    const fs::path dir = fs::path(base && *base ? base : fs::temp_directory_path().string()) / leaf;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A fresh director with a 1024 x 768 window as its view (the engine has no window size of its
// own: without a view, scenes and layers have no size).
inline void resetWithView() {
    eng::Director::get().reset();
    eng::Director::get().setOpenGLView(eng::GLView::create("test", {1024, 768}));
}

// This test's own empty asset folder as the asset root for the fixture's life; the root before it
// comes back when the fixture is destroyed (after its TearDown).
class TempAssetRoot {
  public:
    TempAssetRoot() : old_(eng::assets::root()), dir_(freshTempDir()) {
        eng::assets::setRoot(dir_);
    }
    ~TempAssetRoot() { eng::assets::setRoot(old_); }
    TempAssetRoot(const TempAssetRoot&) = delete;
    TempAssetRoot& operator=(const TempAssetRoot&) = delete;
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path old_, dir_;
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::setEcho(false);
        eng::Director::get().reset();
        baseline_ = eng::Ref::liveObjects();  // the view below is dropped by the reset in TearDown
        eng::Director::get().setOpenGLView(eng::GLView::create("test", {1024, 768}));
        scene = eng::Scene::create();
        eng::Director::get().runWithScene(scene);
        step();  // frame 1: the scene is running from here on
    }
    void TearDown() override {
        eng::Director::get().reset();
        EXPECT_EQ(eng::Ref::liveObjects(), baseline_) << "objects outlived the reset";
    }

    // Runs `n` frames of the fixed 1/60 s clock.
    static void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            eng::Director& d = eng::Director::get();
            d.mainLoop(eng::fixedFrameLength(d.frames() + 1, 60));
        }
    }
    static int64_t frame() { return eng::Director::get().frames(); }
    // Game time of the frames after `startFrame` up to the current one.
    static eng::Micros elapsedSince(int64_t startFrame) {
        eng::Micros sum = 0;
        for (int64_t i = startFrame + 1; i <= frame(); ++i) sum += eng::fixedFrameLength(i, 60);
        return sum;
    }

    // Input for the next frame, in window space (design units).
    static void touch(eng::TouchPhase phase, eng::Vec2 at, int id = 0) {
        eng::Director::get().queueTouches(phase, {{id, at}});
    }
    static void tap(eng::Vec2 at, int id = 0) {
        touch(eng::TouchPhase::Began, at, id);
        touch(eng::TouchPhase::Ended, at, id);
    }
    static void key(eng::KeyCode code, bool pressed = true) {
        eng::Director::get().queueKey(code, pressed);
    }

    // A plain node added to the running scene.
    eng::Node* addNode() {
        auto* n = eng::Node::create();
        scene->addChild(n);
        return n;
    }
    Probe* addProbe(std::string label = {}) {
        auto* p = Probe::create(std::move(label));
        scene->addChild(p);
        return p;
    }

    eng::Scene* scene = nullptr;  // the running scene, owned by the director

  private:
    int64_t baseline_ = 0;
};

}  // namespace enginetest
