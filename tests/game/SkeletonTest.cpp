// The pieces every activity stands on: the settings panel, the exit popup, the back key that
// pauses the activity and the popup's "no" that resumes it, the banner squeeze, the reward bursts.
#include <gtest/gtest.h>

#include "ActivitySkeleton.h"
#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "engine/Actions.h"
#include "engine/KeyValueStore.h"
#include "engine/ParticleSystem.h"

namespace {

// A minimal activity: one sprite, a 2 s timer and a per-frame counter, built like every activity.
class ProbeActivity : public ActivityLayer<ProbeActivity> {
  public:
    static constexpr std::string_view kClassName = "ProbeActivity";
    bool init() override {
        // A failed beginActivity() ends the build here, before the sprite or the timer exists.
        // finishActivity() comes after both, as the closing half of the pair.
        if (!beginActivity()) return false;
        item = eng::Sprite::create("Setting_1.png");
        item->setPosition(512, 384);
        addChild(item);
        // The tests measure the pause with this timer: it is due 2 s after the build, and
        // timerFired counts rather than flags, so a second firing would show too.
        scheduleOnce([this] { ++timerFired; }, 2.0f, "probe");
        finishActivity();
        return true;
    }
    void update(float) override { ++updates; }
    // The touch handlers are empty, so what a test sees after a tap comes from the panel or the
    // popup and not from the probe.
    void onTouchesBegan(const eng::Touches&) {}
    void onTouchesMoved(const eng::Touches&) {}
    void onTouchesEnded(const eng::Touches&) {}

    eng::Sprite* item = nullptr;
    int timerFired = 0;
    int updates = 0;
};

class SkeletonTest : public GameTest {
  protected:
    // The order matters: whichLevel has to be written after game() has reset the globals and
    // before createScene() builds the activity, or the scene would be built for another level. The
    // pointer returned belongs to the running scene, so it must not be used once a test has moved
    // on to another screen.
    ProbeActivity* start(int level = 1) {
        options.launch = false;
        game();  // a fresh game resets the globals
        whichLevel = level;
        game().show(ProbeActivity::createScene());
        return game().layer<ProbeActivity>();
    }
    setting_penal* panel(ProbeActivity* a) { return a->getSettingPanel(); }
    // The popup hangs under the settings panel, not under the activity itself. Null means that
    // none is open, and the tests use that as their sign that it has closed.
    ExitPopoupView* popup(ProbeActivity* a) {
        for (eng::Node* child : panel(a)->getChildren())
            if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
        return nullptr;
    }
};

TEST_F(SkeletonTest, ActivityAddsPanelParticlesAndBannerRoomAtZ100) {
    auto* a = start();
    ASSERT_NE(a, nullptr);
    // Only children at z-order 100 are counted, so the probe's own sprite, added without a
    // z-order, stays out of the sum.
    int standard = 0;
    for (eng::Node* child : a->getChildren())
        if (child->getLocalZOrder() == 100) ++standard;
    EXPECT_EQ(standard, 3);
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey("rectads"));
    EXPECT_TRUE(game().inputOn());
}

TEST_F(SkeletonTest, BackKeyPausesTheActivityAndNoResumesItWithTheTimeLeft) {
    auto* a = start();
    game().wait(1.0);  // 1 s of the 2 s timer gone
    int updatesBefore = a->updates;
    game().back();
    ASSERT_NE(popup(a), nullptr);
    EXPECT_TRUE(isExitShow);
    EXPECT_TRUE(eng::KeyValueStore::get().getBoolForKey("rectads"));

    // Without the pause the timer would fire 1 s into this wait, so 3 s leaves no doubt that it is
    // held.
    game().wait(3.0);  // paused: neither the timer nor the update runs
    EXPECT_EQ(a->timerFired, 0);
    // One extra update is allowed for a frame that passes while the key is being handled.
    EXPECT_LE(a->updates, updatesBefore + 1);

    game().tap(popup(a)->noButton());
    EXPECT_EQ(popup(a), nullptr);
    EXPECT_FALSE(isExitShow);
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey("rectads"));
    // 1.0 s before the pause plus 0.9 s now makes 1.9 s, just short of the 2 s; the next 0.2 s
    // brings it to 2.1 s. A timer restarted from zero would still be silent then.
    game().wait(0.9);
    EXPECT_EQ(a->timerFired, 0);
    game().wait(0.2);  // the second left when paused has now passed
    EXPECT_EQ(a->timerFired, 1);
    EXPECT_GT(a->updates, updatesBefore + 30);
}

TEST_F(SkeletonTest, BackKeyStopsSoundEffects) {
    start();
    eng::Audio::get().playEffect("buttons.mp3", true);
    // Checked before the key, since an effect that never started would also leave the list empty
    // afterwards.
    ASSERT_FALSE(game().audio().liveEffects().empty());
    game().back();
    EXPECT_TRUE(game().audio().liveEffects().empty());
}

TEST_F(SkeletonTest, ExitPopupYesFadesToTheLevelMap) {
    auto* a = start();
    game().back();
    game().tap(popup(a)->yesButton());
    // Read before the fade has had its time, so it is the answer itself that must clear the flag,
    // not the arrival of the level map.
    EXPECT_FALSE(isExitShow);
    game().wait(0.4);
    EXPECT_EQ(game().sceneName(), "LevelScreen");
}

TEST_F(SkeletonTest, ExitPopupMoreAsksTheHostASecondLaterAndStaysOpen) {
    auto* a = start();
    game().back();
    game().tap(popup(a)->moreButton());
    // 0.9 s and then 1.1 s bracket the one-second delay. The popup's own timing has to keep
    // running although the activity is paused.
    game().wait(0.9);
    EXPECT_EQ(game().host().count("showMore"), 0);
    game().wait(0.2);
    EXPECT_EQ(game().host().count("showMore"), 1);
    EXPECT_NE(popup(a), nullptr);
}

TEST_F(SkeletonTest, ExitPopupAnswersWhenTheFingerIsLifted) {
    auto* a = start();
    game().back();
    game().down(GameDriver::center(popup(a)->noButton()));
    EXPECT_NE(popup(a), nullptr);
    // The button's centre is worked out before the lift is delivered, while the popup still
    // exists. After this line popup(a) is null and must not be followed.
    game().up(GameDriver::center(popup(a)->noButton()));
    EXPECT_EQ(popup(a), nullptr);
}

TEST_F(SkeletonTest, SecondBackKeyOpensNoSecondPopup) {
    auto* a = start();
    game().back();
    game().back();
    int popups = 0;
    // popup() stops at the first match and would miss a duplicate, so all the panel's children are
    // counted here.
    for (eng::Node* child : panel(a)->getChildren())
        if (dynamic_cast<ExitPopoupView*>(child)) ++popups;
    EXPECT_EQ(popups, 1);
}

TEST_F(SkeletonTest, PanelIgnoresGearDuringItsFirstSecondAndAHalf) {
    auto* a = start();
    auto* gear = panel(a)->rowButton(1);
    game().tap(gear);
    EXPECT_FALSE(panel(a)->isOpen());
    game().wait(1.5);
    game().tap(gear);
    EXPECT_TRUE(panel(a)->isOpen());
    game().wait(0.6);
    for (int i = 2; i <= 4; ++i) {
        // The open row stands 90 apart from x 50: buttons 2, 3 and 4 end at 140, 230 and 320.
        EXPECT_NEAR(panel(a)->rowButton(i)->getPositionX(), 50 + (i - 1) * 90, 0.01) << i;
        EXPECT_EQ(panel(a)->rowButton(i)->getTag(), setting_penal::kTagActive);
    }
    // Two full turns; the angle is kept as 720 and not wrapped back to 0.
    EXPECT_FLOAT_EQ(gear->getRotation(), 720);
}

TEST_F(SkeletonTest, FoldedStackOnlyReachesTheGear) {
    auto* a = start();
    game().wait(1.6);
    game().tap(eng::Vec2{50, 620});
    EXPECT_TRUE(panel(a)->isOpen());
    // Long enough for a delayed step of a button hidden under the gear to show itself, home's 0.2
    // s included.
    game().wait(1.0);
    EXPECT_EQ(game().host().count("showMore"), 0);
    EXPECT_EQ(game().sceneName(), "ProbeActivity");
}

TEST_F(SkeletonTest, CornerMoreWorksAtOnceAndLocksTheRow) {
    auto* a = start();
    // Tapped straight after the build, within the second and a half in which the gear still
    // ignores taps.
    game().tap(panel(a)->cornerMoreButton());
    game().wait(0.3);
    EXPECT_EQ(game().host().count("showMore"), 1);
    EXPECT_EQ(game().audio().effectStarts("buttons.mp3"), 1);
}

TEST_F(SkeletonTest, HomeTwiceEntersTheMainMenuOnce) {
    auto* a = start();
    game().wait(1.6);
    game().tap(panel(a)->rowButton(1));
    game().wait(1.0);
    auto* home = panel(a)->rowButton(2);
    game().tap(home);
    game().tap(home);
    // One sound for the gear and one for each tap on home: the second tap is still heard, but must
    // not start another scene change.
    EXPECT_EQ(game().audio().effectStarts("buttons.mp3"), 3);
    game().wait(0.3);
    EXPECT_EQ(game().sceneName(), "MainScreen");
    EXPECT_FALSE(eng::Director::get().isInTransition());
}

// Home (0.2 s) and the level button (0.4 s) act after a delay. When the back key opens the popup
// first and the child answers yes, the step still pending fires in the scene that is fading
// out: it must neither put a popup nobody sees over the level map (which then ignored every
// tap, with "rectads" left true) nor switch to the main menu instead.
TEST_F(SkeletonTest, PanelStepPendingWhenYesIsAnsweredLeavesTheLevelMapUsable) {
    for (int button : {2, 3}) {
        SCOPED_TRACE(button == 2 ? "home" : "level");
        auto* a = start();
        game().wait(1.6);
        game().tap(panel(a)->rowButton(1));
        game().wait(1.0);
        game().tap(panel(a)->rowButton(button));
        game().back();
        game().wait(0.05);  // yes at frame 8: the fade lasts past both delays
        game().tap(popup(a)->yesButton());
        // Yes comes about 0.13 s after the button's tap, so this wait ends near 0.73 s, past both
        // the 0.2 s and the 0.4 s step.
        game().wait(0.6);
        EXPECT_EQ(game().sceneName(), "LevelScreen");
        EXPECT_FALSE(eng::Director::get().isInTransition());
        EXPECT_FALSE(isExitShow);
        EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey(keys::kRectAds));
    }
}

TEST_F(SkeletonTest, LevelButtonOpensThePopupAndStopsItsPulse) {
    auto* a = start();
    // Both effects are started by direct calls, with no tap on the gear. The single action left on
    // the level button after 1.6 s shows that the opening movement has ended.
    panel(a)->level_btn_effect();
    panel(a)->Setting_btn_effect_Open();
    game().wait(1.6);
    auto* level = panel(a)->rowButton(3);
    EXPECT_EQ(level->getNumberOfRunningActions(), 1);
    game().tap(level);
    game().wait(0.5);
    EXPECT_NE(popup(a), nullptr);
    EXPECT_TRUE(isExitShow);
}

TEST_F(SkeletonTest, WhilePopupShowsNoPanelButtonReacts) {
    auto* a = start();
    // Waiting out the panel's first second and a half matters: otherwise the gear would ignore the
    // tap anyway and the test would prove nothing about the popup.
    game().wait(1.6);
    game().back();
    game().tap(panel(a)->rowButton(1));
    EXPECT_FALSE(panel(a)->isOpen());
    game().tap(panel(a)->cornerMoreButton());
    game().wait(0.5);
    EXPECT_EQ(game().host().count("showMore"), 0);
}

struct CacheCase {
    int level;
    int calls;
};
class PanelCachesAds : public SkeletonTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(PanelCachesAds, OnlyInOddLevelsOneSecondAfterBuilding) {
    start(GetParam().level);
    // No level may have asked by 0.9 s; only the check at 1.1 s tells odd levels from even ones.
    game().wait(0.9);
    EXPECT_EQ(game().host().count("cacheInterstitial"), 0);
    game().wait(0.2);
    EXPECT_EQ(game().host().count("cacheInterstitial"), GetParam().calls);
}
INSTANTIATE_TEST_SUITE_P(Levels, PanelCachesAds,
                         ::testing::Values(CacheCase{1, 1}, CacheCase{2, 0}, CacheCase{5, 1},
                                           CacheCase{8, 0}, CacheCase{9, 1}, CacheCase{10, 0}));

TEST_F(SkeletonTest, TouchOffBlocksTheBackKeyToo) {
    auto* a = start();
    a->TouchOff();
    game().back();
    EXPECT_EQ(popup(a), nullptr);
    // The second half shows that the lock alone held the key back: the same key opens the popup
    // once touch is on again.
    a->TouchOn();
    game().back();
    EXPECT_NE(popup(a), nullptr);
}

struct BannerCase {
    const char* what;
    bool viewScale, top;
    // Empty means that the host never writes "scaleRate", which is not the same as writing 0. The
    // case without a rate expects a vertical scale of 0.
    std::optional<float> rate;
    float scaleY;
    // The anchor names the edge that stays put: y 0 keeps the bottom edge under a top banner, y 1
    // keeps the top edge above a bottom one, and 0.5 goes with no squeeze.
    eng::Vec2 anchor;
};
class BannerSqueeze : public SkeletonTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(BannerSqueeze, FollowsTheHostKeysWithinAFrame) {
    const auto& c = GetParam();
    auto* a = start();
    game().hostWrites("viewScale", c.viewScale);
    game().hostWrites("banner_pos_top", c.top);
    if (c.rate) game().hostWrites("scaleRate", *c.rate);
    game().frames(1);
    EXPECT_FLOAT_EQ(a->getScaleY(), c.scaleY) << c.what;
    EXPECT_FLOAT_EQ(a->getScaleX(), 1) << c.what;
    EXPECT_EQ(a->getAnchorPoint(), c.anchor) << c.what;
}
INSTANTIATE_TEST_SUITE_P(
    Keys, BannerSqueeze,
    ::testing::Values(BannerCase{"top banner", true, true, 0.9f, 0.9f, {0.5f, 0}},
                      BannerCase{"bottom banner", true, false, 0.8f, 0.8f, {0.5f, 1}},
                      BannerCase{"no rate written", true, true, std::nullopt, 0, {0.5f, 0}},
                      BannerCase{"no banner", false, true, 0.9f, 1, {0.5f, 0.5f}}));

TEST_F(SkeletonTest, SqueezedSceneStillHitsItsSprites) {
    auto* a = start();
    game().hostWrites("viewScale", true);
    game().hostWrites("banner_pos_top", true);
    game().hostWrites("scaleRate", 0.9f);
    game().frames(1);
    // Bottom edge stays; the sprite at design y 384 is drawn at 0.9 * 384.
    eng::Vec2 c = GameDriver::center(a->item);
    EXPECT_NEAR(c.y, 384 * 0.9f, 0.5f);
    // getBoundingBox() is in the activity's own space, so the window point is converted first,
    // which undoes the squeeze. Comparing it unconverted would be off by about 38 units here.
    EXPECT_TRUE(a->item->getBoundingBox().containsPoint(a->convertToNodeSpace(c)));
    game().hostWrites("viewScale", false);
    game().frames(1);
    EXPECT_FLOAT_EQ(a->getScaleY(), 1);
}

TEST_F(SkeletonTest, SwitchingBannerEdgeMovesTheFreeBandInOneFrame) {
    auto* a = start();
    game().hostWrites("viewScale", true);
    game().hostWrites("scaleRate", 0.5f);
    game().hostWrites("banner_pos_top", true);
    game().frames(1);
    EXPECT_NEAR(GameDriver::center(a->item).y, 192, 0.5f);
    game().hostWrites("banner_pos_top", false);
    game().frames(1);
    // Squeezed towards the top edge, the sprite's distance from it halves from 384 to 192, which
    // puts it at 576. Both the scale and the anchor must follow within the frame.
    EXPECT_NEAR(GameDriver::center(a->item).y, 768 - 192, 0.5f);
}

int bursts(Particle* p) {
    int n = 0;
    for (eng::Node* child : p->getChildren())
        if (dynamic_cast<eng::ParticleSystem*>(child)) ++n;
    return n;
}

TEST_F(SkeletonTest, BurstStartsAfterItsDelayAtTheNewestPosition) {
    auto* a = start();
    Particle* p = a->getParticle();
    p->showParticle({100, 100}, false, 0.5f);
    game().wait(0.2);
    p->showParticle({300, 200}, false, 0.5f);  // same kind pending: only the spot moves
    // 0.4 s after the first request nothing has started, and at 0.55 s the burst is there. The
    // first request's clock therefore counts; had the second restarted it, the burst would be due
    // only at 0.7 s.
    game().wait(0.2);
    EXPECT_EQ(bursts(p), 0);
    game().wait(0.15);
    ASSERT_EQ(bursts(p), 1);
    auto* burst = dynamic_cast<eng::ParticleSystem*>(p->getChildren().back());
    EXPECT_EQ(burst->getPosition(), (eng::Vec2{300, 200}));
    EXPECT_FLOAT_EQ(burst->getDuration(), 0.5f);
}

TEST_F(SkeletonTest, BurstKindsAreIndependentAndDelayZeroWaitsAFrame) {
    auto* a = start();
    Particle* p = a->getParticle();
    p->showParticle({100, 100}, false, 0);
    p->showParticle({100, 100}, true, 0);
    // Even with no delay the burst is not created inside the call, so a caller cannot find it
    // among the children until a frame has passed.
    EXPECT_EQ(bursts(p), 0);
    game().frames(1);
    EXPECT_EQ(bursts(p), 2);
}

// The back key holds only what the activity had pending: a timer armed under the exit popup runs
// at its own time, while the one pending at the key waits for "no".
TEST_F(SkeletonTest, TimersArmedUnderThePopupRunAtTheirTime) {
    auto* a = start();
    game().wait(1.0);
    game().back();
    int armedUnderPopup = 0;
    // The callback holds a reference to a local, which is fine only because the timer fires while
    // this test is still running.
    a->scheduleOnce([&] { ++armedUnderPopup; }, 0.5f, "under the popup");
    game().wait(0.5);
    EXPECT_EQ(armedUnderPopup, 1);
    game().wait(3.0);
    EXPECT_EQ(a->timerFired, 0);
    game().tap(popup(a)->noButton());
    // The probe's timer had 1 s left at the key, and the 3.5 s under the popup took nothing from
    // it, so 1.1 s is enough.
    game().wait(1.1);
    EXPECT_EQ(a->timerFired, 1);
}

}  // namespace
