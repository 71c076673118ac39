// The engine's context: one restart leaves every session part as new (no scene, no action, no
// timer, no picture or program cached, the random generator and the asset root as at start, the
// view attributes default, touches and the input switch reset) and every object of the old
// session gone, while the process's parts (the open store with its keys, the log's captures)
// carry on.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "EngineFixture.h"
#include "engine/Action.h"
#include "engine/Actions.h"
#include "engine/Assets.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/Random.h"
#include "engine/Scheduler.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace {

std::vector<int> draws(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(eng::random::intInRange(0, 1'000'000));
    return out;
}

TEST(ContextTest, ARestartMakesEverySessionPartAnewAndKeepsTheProcessParts) {
    eng::log::setEcho(false);
    eng::Context::restart();
    const std::vector<int> freshDraws = draws(5);
    const std::filesystem::path freshRoot = eng::assets::root();
    const int64_t baseline = eng::Ref::liveObjects();
    const int generation = eng::Context::get().generation();

    // A session in full swing.
    const std::filesystem::path folder = enginetest::freshTempDir();
    ASSERT_TRUE(eng::KeyValueStore::get().open(folder / "store.json"));
    eng::KeyValueStore::get().setBoolForKey("rectads", true);
    eng::Director& director = eng::Director::get();
    director.setOpenGLView(eng::GLView::create("test", {1024, 768}));
    eng::Scene* scene = eng::Scene::create();
    eng::Sprite* sprite = eng::Sprite::create();
    sprite->initWithTexture(enginetest::picture("context-picture", 8, 8));
    scene->addChild(sprite);
    sprite->runAction(eng::RepeatForever::create(eng::MoveBy::create(1, {10, 0})));
    sprite->scheduleOnce([] {}, 5, "later");
    sprite->scheduleUpdate();
    director.runWithScene(scene);
    director.mainLoop(eng::fixedFrameLength(director.frames() + 1, 60));
    eng::ProgramCache::get().addProgram("context-program",
                                        eng::Program::create("void main() {}", "void main() {}"));
    eng::random::seed(99);
    eng::assets::setRoot(folder);
    eng::GLView::setGLContextAttrs({5, 6, 5, 0, 16, 0});
    eng::EventDispatcher::get().setEnabled(false);
    ASSERT_GT(eng::ActionManager::get().size(), 0u);
    ASSERT_GT(eng::Scheduler::get().timerCount(), 0u);
    ASSERT_TRUE(eng::TextureCache::get().contains("context-picture"));

    eng::log::Capture capture;
    eng::Context::restart();

    EXPECT_EQ(eng::Context::get().generation(), generation + 1);
    EXPECT_EQ(eng::Director::get().getRunningScene(), nullptr);
    EXPECT_EQ(eng::Director::get().frames(), 0);
    EXPECT_EQ(eng::ActionManager::get().size(), 0u);
    EXPECT_EQ(eng::Scheduler::get().timerCount(), 0u);
    EXPECT_EQ(eng::Scheduler::get().updateCount(), 0u);
    EXPECT_TRUE(eng::EventDispatcher::get().isEnabled());
    EXPECT_FALSE(eng::TextureCache::get().contains("context-picture"));
    EXPECT_EQ(eng::ProgramCache::get().getProgram("context-program"), nullptr);
    EXPECT_EQ(draws(5), freshDraws) << "the generator starts from its own seed again";
    EXPECT_EQ(eng::assets::root(), freshRoot);
    const eng::GLContextAttrs attrs = eng::GLView::getGLContextAttrs();
    EXPECT_EQ(attrs.redBits, eng::GLContextAttrs{}.redBits);
    EXPECT_EQ(attrs.depthBits, eng::GLContextAttrs{}.depthBits);
    EXPECT_EQ(eng::Ref::liveObjects(), baseline) << "nothing of the old session is alive";

    // The process's parts: the store the host writes to, and the caller's log capture.
    EXPECT_EQ(eng::KeyValueStore::get().path(), folder / "store.json");
    EXPECT_TRUE(eng::KeyValueStore::get().getBoolForKey("rectads"));
    eng::log::info("context", "after the restart");
    EXPECT_TRUE(capture.contains("after the restart"));
    eng::KeyValueStore::get().close();
}

}  // namespace
