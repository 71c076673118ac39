// The desktop host's logic without a window: its pages close on the director's game time (the ad
// after 2 s, the video after 5 s), only a video that runs to its end grants the reward, touches
// never reach the game while a page covers it (the close button takes its own taps), and F2
// cycles the banner keys. Touches go through the host the way the SDL run loop sends them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "DesktopHost.h"
#include "GameGlobals.h"
#include "HostBridge.h"
#include "engine/Assets.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "headless/HeadlessRenderer.h"

namespace {

namespace fs = std::filesystem;
using P = eng::TouchPhase;

struct Seen {
    P phase;
    eng::Vec2 at;
    bool operator==(const Seen&) const = default;
};

fs::path tmpDir() {
    const char* root = std::getenv("VEL_TEST_TMP");
    fs::path dir = fs::path(root && *root ? root : "/tmp") / "desktop-host";
    fs::create_directories(dir);
    return dir;
}

// A running scene that records every touch the game hears, a fresh store, and the host installed
// as the bridge the game calls.
class DesktopHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::assets::setRoot(VEL_DEFAULT_ASSETS);
        storeFile = tmpDir() /
                    (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     ".json");
        fs::remove(storeFile);
        eng::KeyValueStore::get().open(storeFile);

        auto& director = eng::Director::get();
        director.reset();
        auto* view = eng::GLView::create("host-test", {1024, 768});
        view->setDesignResolutionSize(1024, 768, eng::ResolutionPolicy::ExactFit);
        director.setOpenGLView(view);
        auto* scene = eng::Scene::create();
        auto listener = eng::TouchListener::create();
        auto record = [this](P phase) {
            return [this, phase](const eng::Touches& t) {
                for (const eng::Touch& touch : t) heard.push_back({phase, touch.location});
            };
        };
        listener->onBegan = record(P::Began);
        listener->onMoved = record(P::Moved);
        listener->onEnded = record(P::Ended);
        listener->onCancelled = record(P::Cancelled);
        scene->addEventListener(listener);
        director.runWithScene(scene);
        frames(1);
        setHostBridge(&host);
    }
    void TearDown() override {
        setHostBridge(nullptr);
        eng::Director::get().reset();
        eng::KeyValueStore::get().close();
    }

    // Frames of exactly 1/60 s, as the fixed-step run loop gives them.
    void frames(int n) {
        auto& director = eng::Director::get();
        for (int i = 0; i < n; ++i)
            director.mainLoop(eng::fixedFrameLength(director.frames() + 1, 60));
    }
    // One touch phase through the host, then to the game unless swallowed (as the run loop).
    bool touch(P phase, eng::Vec2 at) {
        const bool swallowed = host.onTouch(phase, at);
        if (!swallowed) eng::Director::get().queueTouches(phase, {{0, at}});
        return swallowed;
    }
    void tap(eng::Vec2 at) {
        touch(P::Began, at);
        touch(P::Ended, at);
    }
    bool reward() { return eng::KeyValueStore::get().getBoolForKey(keys::kAllowApplovin); }
    eng::Vec2 closeCentre() const {
        const eng::Rect r = host.closeButton();
        return {r.midX(), r.midY()};
    }

    fs::path storeFile;
    eng::log::Capture log;  // the host's own lines stay out of the test output
    DesktopHost host{""};
    std::vector<Seen> heard;
};

struct TimedPage {
    const char* name;
    void (*open)();
    int frames;  // how long it covers the game at 60 fps
    bool grantsReward;
};

TEST_F(DesktopHostTest, TimedPagesCoverTheGameForExactlyTheirTimeAndOnlyTheVideoRewards) {
    const TimedPage cases[] = {
        {"interstitial", host::showInterstitial, 120, false},
        {"rewarded video", host::ApplovinInterstitial, 300, true},
    };
    for (const TimedPage& c : cases) {
        SCOPED_TRACE(c.name);
        eng::KeyValueStore::get().setBoolForKey(keys::kAllowApplovin, false);
        frames(7);  // the page opens at some time that is not zero
        c.open();
        EXPECT_TRUE(host.covering());
        frames(c.frames - 1);
        host.update();
        EXPECT_TRUE(host.covering()) << "one frame before its time";
        EXPECT_FALSE(reward()) << "nothing is granted before the end";
        frames(1);
        host.update();
        EXPECT_FALSE(host.covering()) << "closed on the frame its time is up";
        EXPECT_EQ(reward(), c.grantsReward);
    }
    // The reward was flushed: it is in the file, not only in memory.
    eng::KeyValueStore::get().close();
    ASSERT_TRUE(eng::KeyValueStore::get().open(storeFile));
    EXPECT_TRUE(reward());
}

TEST_F(DesktopHostTest, AVideoClosedEarlyGrantsNothingEvenAfterItsTimeWouldHaveEnded) {
    struct Way {
        const char* name;
        bool byButton;  // else the back key
    };
    for (const Way way : {Way{"close button", true}, Way{"back key", false}}) {
        SCOPED_TRACE(way.name);
        host::ApplovinInterstitial();
        ASSERT_TRUE(host.hasCloseButton());
        frames(270);  // 4.5 s
        if (way.byButton) {
            tap(closeCentre());
        } else {
            EXPECT_TRUE(host.onKey(eng::KeyCode::Back, true));
            EXPECT_TRUE(host.onKey(eng::KeyCode::Back, false));
        }
        EXPECT_FALSE(host.covering());
        frames(120);
        host.update();
        EXPECT_FALSE(reward());
    }
    frames(1);
    for (const Seen& s : heard) EXPECT_EQ(s.phase, P::Cancelled) << "the game heard no tap";
}

TEST_F(DesktopHostTest, TouchesWhileAPageCoversTheGameNeverReachIt) {
    // A touch on the game when the page of apps opens: cancelled, and the rest is the host's.
    touch(P::Began, {300, 300});
    frames(1);
    host::showMore();
    EXPECT_TRUE(touch(P::Moved, {310, 300}));
    frames(1);
    EXPECT_TRUE(touch(P::Ended, {320, 300}));
    // Taps anywhere but the close button, and presses that leave or enter it, change nothing.
    const eng::Rect button = host.closeButton();
    tap({512, 384});
    touch(P::Began, closeCentre());
    touch(P::Moved, {100, 100});
    touch(P::Ended, {100, 100});
    touch(P::Began, {100, 100});
    touch(P::Ended, closeCentre());
    frames(1);
    EXPECT_TRUE(host.covering());
    EXPECT_EQ(heard, (std::vector<Seen>{{P::Began, {300, 300}}, {P::Cancelled, {-1, -1}}}));

    // A press on the button closes the page when it is released; that release is the host's too.
    heard.clear();
    EXPECT_TRUE(touch(P::Began, {button.minX() + 2, button.maxY() - 2}));
    EXPECT_TRUE(touch(P::Ended, {button.maxX() - 2, button.minY() + 2}));
    EXPECT_FALSE(host.covering());
    // The game has the touches again.
    EXPECT_FALSE(touch(P::Began, {512, 384}));
    EXPECT_FALSE(touch(P::Ended, {512, 384}));
    frames(1);
    EXPECT_EQ(heard, (std::vector<Seen>{{P::Began, {512, 384}}, {P::Ended, {512, 384}}}));
}

TEST_F(DesktopHostTest, ATouchBegunUnderTheAdStaysTheHostsAfterTheAdCloses) {
    host::showInterstitial();
    EXPECT_FALSE(host.hasCloseButton()) << "the full-screen ad closes by itself";
    EXPECT_TRUE(touch(P::Began, closeCentre()));
    EXPECT_TRUE(touch(P::Ended, closeCentre()));
    EXPECT_TRUE(host.covering()) << "no button to tap on the ad";
    EXPECT_TRUE(touch(P::Began, {512, 384}));
    frames(120);
    EXPECT_TRUE(touch(P::Moved, {520, 384})) << "the ad has closed, the finger is still the ad's";
    EXPECT_FALSE(host.covering());
    EXPECT_TRUE(touch(P::Ended, {530, 384}));
    EXPECT_FALSE(touch(P::Began, {530, 384}));
    frames(1);
    EXPECT_EQ(heard, (std::vector<Seen>{{P::Cancelled, {-1, -1}}, {P::Began, {530, 384}}}));
}

TEST_F(DesktopHostTest, TheCloseButtonIsDrawnWhereItAnswersInTheTopRightCorner) {
    host::ApplovinInterstitial();
    eng::HeadlessRenderer renderer({.rasteriseWindow = true});
    renderer.beginFrame({1024, 768});
    host.draw(renderer);
    renderer.endFrame();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.readPixels(rgba, w, h));
    ASSERT_EQ(w, 1024);
    auto at = [&](eng::Vec2 design) {  // top row first
        const size_t i = (size_t(768 - 1 - int(design.y)) * size_t(w) + size_t(design.x)) * 4;
        return eng::Color4B{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    };
    const eng::Rect button = host.closeButton();
    EXPECT_GT(button.minX(), 1024 / 2);
    EXPECT_GT(button.minY(), 768 / 2);
    EXPECT_EQ(button.maxX(), 1024 - DesktopHost::kCloseMargin);
    const eng::Color4B face = at({button.minX() + 4, button.minY() + 4});
    EXPECT_EQ(face, at({button.maxX() - 4, button.maxY() - 4}));
    const eng::Color4B backdrop = at({100, 700});
    EXPECT_NE(face, backdrop);
    EXPECT_EQ(at({button.minX() - 4, button.midY()}), backdrop) << "nothing left of the button";
    EXPECT_EQ(at({button.midX(), button.maxY() + 4}), backdrop) << "nothing above it";
}

TEST_F(DesktopHostTest, F2CyclesTheBannerOffTopBottomAndWritesItsKeysOnRelease) {
    auto& store = eng::KeyValueStore::get();
    EXPECT_STREQ(host.bannerName(), "off");
    EXPECT_FALSE(store.getBoolForKey(keys::kViewScale));
    struct Step {
        const char* banner;
        bool viewScale, top;
    };
    const Step steps[] = {
        {"top", true, true}, {"bottom", true, false}, {"off", false, false}, {"top", true, true}};
    for (const Step& s : steps) {
        EXPECT_TRUE(host.onKey(DesktopHost::kBannerKey, true)) << "the press is swallowed";
        EXPECT_STRNE(host.bannerName(), s.banner) << "and changes nothing";
        EXPECT_TRUE(host.onKey(DesktopHost::kBannerKey, false));
        EXPECT_STREQ(host.bannerName(), s.banner);
        EXPECT_EQ(store.getBoolForKey(keys::kViewScale), s.viewScale) << s.banner;
        EXPECT_EQ(store.getBoolForKey(keys::kBannerPosTop), s.top) << s.banner;
        EXPECT_FLOAT_EQ(store.getFloatForKey(keys::kScaleRate), 0.9f);
    }
    // Keys left by an earlier run are replaced by what this run's host shows.
    DesktopHost none("");
    EXPECT_FALSE(store.getBoolForKey(keys::kViewScale));
    EXPECT_FALSE(store.getBoolForKey(keys::kBannerPosTop));
    DesktopHost bottom("bottom");
    EXPECT_TRUE(store.getBoolForKey(keys::kViewScale));
    EXPECT_FALSE(store.getBoolForKey(keys::kBannerPosTop));
}

TEST_F(DesktopHostTest, OnlyTheBackKeyAndF2AreTheHostsWhileNoPageIsUp) {
    EXPECT_FALSE(host.onKey(eng::KeyCode::Back, false)) << "the game's back key";
    host::showMore();
    EXPECT_TRUE(host.onKey(eng::KeyCode::Other, true)) << "the page has the keys";
    EXPECT_TRUE(host.onKey(eng::KeyCode::Back, false));
    EXPECT_FALSE(host.covering()) << "back leaves the page of apps";
    host::showInterstitial();
    EXPECT_TRUE(host.onKey(eng::KeyCode::Back, false));
    EXPECT_TRUE(host.covering()) << "the full-screen ad cannot be left early";
}

}  // namespace
