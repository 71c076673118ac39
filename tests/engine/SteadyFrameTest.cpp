// What keeps a steady frame free of allocations must not change what the engine does: sounds
// are resolved once per asset root (and found again under a new one), the dispatcher's kept
// buffers survive a dispatch made from inside a handler, and re-sorting children (a plain sort,
// not a stable one) still gives z order with arrival as the tie-break.
// game_bench and engine_alloc_bench show the allocations themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/EventDispatcher.h"

namespace {

// Keeps the path and the name of every start.
class PathRecorder : public eng::AudioDevice {
  public:
    void playMusic(const std::string& path, const std::string& name, bool) override {
        starts.push_back(name + " @ " + path);
    }
    void stopMusic() override {}
    void pauseMusic() override {}
    void resumeMusic() override {}
    void setMusicVolume(float) override {}
    bool isMusicPlaying() const override { return false; }
    int playEffect(const std::string& path, const std::string& name, bool, float, float,
                   float) override {
        starts.push_back(name + " @ " + path);
        return int(starts.size());
    }
    void stopEffect(int) override {}
    void stopAllEffects() override {}
    void pauseAllEffects() override {}
    void resumeAllEffects() override {}

    std::vector<std::string> starts;
};

class SteadyFrameTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        oldRoot_ = eng::assets::root();
        oldDevice_ = eng::Audio::get().device();
        eng::Audio::get().setDevice(&device);
    }
    void TearDown() override {
        eng::Audio::get().setDevice(oldDevice_);
        eng::assets::setRoot(oldRoot_);
        EngineTest::TearDown();
    }
    static void makeFile(const std::filesystem::path& path) { std::ofstream(path) << "sound"; }

    PathRecorder device;

  private:
    std::filesystem::path oldRoot_;
    eng::AudioDevice* oldDevice_ = nullptr;
};

TEST_F(SteadyFrameTest, SoundsAreFoundUnderTheCurrentRootAndOnceTheyExist) {
    const auto base = enginetest::freshTempDir();
    const auto first = base / "first", second = base / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    makeFile(first / "eat 2.mp3");
    makeFile(second / "eat 2.mp3");
    eng::Audio& audio = eng::Audio::get();

    eng::assets::setRoot(first);
    audio.playEffect("eat 2.mp3");
    audio.playEffect("eat 2.mp3");
    audio.playBackgroundMusic("eat 2.mp3");
    eng::assets::setRoot(second);
    audio.playEffect("eat 2.mp3");
    const std::string inFirst =
        "eat 2.mp3 @ " + std::filesystem::canonical(first / "eat 2.mp3").string();
    const std::string inSecond =
        "eat 2.mp3 @ " + std::filesystem::canonical(second / "eat 2.mp3").string();
    EXPECT_EQ(device.starts, (std::vector<std::string>{inFirst, inFirst, inFirst, inSecond}));

    // Missing at first: nothing plays; once the file is there, it plays.
    EXPECT_EQ(audio.playEffect("late (1).mp3"), 0);
    makeFile(second / "late (1).mp3");
    EXPECT_NE(audio.playEffect("late (1).mp3"), 0);
    ASSERT_EQ(device.starts.size(), 5u);
    EXPECT_EQ(device.starts.back().rfind("late (1).mp3 @ ", 0), 0u) << device.starts.back();
}

// A handler that dispatches again (a touch began from inside a touch began): the inner dispatch
// is complete, and the outer one goes on to every listener with its own touch unchanged.
TEST_F(SteadyFrameTest, DispatchFromInsideAHandlerLeavesTheOuterDispatchWhole) {
    auto& dispatcher = eng::EventDispatcher::get();
    std::vector<std::string> heard;
    for (int i = 0; i < 3; ++i) {
        eng::Node* node = addNode();
        auto listener = eng::TouchListener::create();
        listener->onBegan = [&, i](const eng::Touches& t) {
            heard.push_back(std::to_string(i) + ":" + std::to_string(t.front().id));
            if (i == 2 && t.front().id == 0)
                dispatcher.dispatchTouches(scene, eng::TouchPhase::Began, {{7, {1, 1}}});
            heard.push_back(std::to_string(i) + "/" + std::to_string(int(t.front().location.x)));
        };
        node->addEventListener(listener);
    }
    dispatcher.dispatchTouches(scene, eng::TouchPhase::Began, {{0, {500, 300}}});
    // Front-most first: node 2, then 1, then 0; the inner dispatch runs inside node 2's handler.
    EXPECT_EQ(heard, (std::vector<std::string>{"2:0", "2:7", "2/1", "1:7", "1/1", "0:7", "0/1",
                                               "2/500", "1:0", "1/500", "0:0", "0/500"}));
    // Dispatching again from the kept buffers gives the same outer order.
    heard.clear();
    dispatcher.dispatchTouches(scene, eng::TouchPhase::Began, {{3, {20, 30}}});
    EXPECT_EQ(heard, (std::vector<std::string>{"2:3", "2/20", "1:3", "1/20", "0:3", "0/20"}));
}

TEST_F(SteadyFrameTest, ReSortedChildrenStandByZThenArrival) {
    // Many children with few distinct z values, re-sorted after every change.
    std::vector<eng::Node*> nodes;
    for (int i = 0; i < 40; ++i) {
        eng::Node* n = addNode();
        n->setTag(i);  // arrival order
        n->setLocalZOrder((i * 7) % 3 - 1);
        nodes.push_back(n);
    }
    for (int round = 0; round < 5; ++round) {
        for (int i = round; i < 40; i += 5) nodes[size_t(i)]->setLocalZOrder((i + round) % 4 - 2);
        scene->sortChildren();
        const std::vector<eng::Node*>& sorted = scene->getChildren();
        ASSERT_EQ(sorted.size(), 40u);
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                   [](eng::Node* a, eng::Node* b) {
                                       return a->getLocalZOrder() != b->getLocalZOrder()
                                                  ? a->getLocalZOrder() < b->getLocalZOrder()
                                                  : a->getTag() < b->getTag();
                                   }))
            << "round " << round;
    }
}

}  // namespace
