// Level 10, the runner: the endless scroll, the runner's frames, hops and drops with their
// cool-down and the clamped cases, the catch box and the first-match rule, the four-second
// return of an eaten laddu (with no pile-up of actions over many catches), and the back key
// holding the catch test until the popup's "no".
#include <gtest/gtest.h>

#include <algorithm>

#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "MiniGame.h"
#include "engine/Action.h"

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr float kScrollSpeed = 5120.0f / minigame::kScrollSeconds;  // window units per second

class MiniGameTest : public GameTest {
  protected:
    MiniGame* start() {
        options.launch = false;
        EXPECT_TRUE(game().startLevel(10));
        view = game().layer<MiniGame>();
        return view;
    }
    float runnerY() const { return view->runnerSprite()->getPositionY(); }
    float boxY() const { return view->catchBox()->getPositionY(); }
    void tapUp() { game().tap(GameDriver::center(view->upButton())); }
    void tapDown() { game().tap(GameDriver::center(view->downButton())); }
    // Laddu i's x in the scene.
    float ladduX(int i) const {
        return view->worldLayer()->getPositionX() + view->laddu(i)->getPositionX();
    }
    // Lets frames pass until laddu i has scrolled to scene x `x` or further left.
    void scrollUntil(int i, float x) {
        for (int n = 0; n < 60 * 30 && ladduX(i) > x; ++n) game().frames(1);
        ASSERT_LE(ladduX(i), x) << "laddu " << i;
    }
    // Lets frames pass (up to `seconds`) until laddu i is eaten; false if it never is.
    bool eatenWithin(int i, double seconds) {
        for (int n = 0; n < GameDriver::framesFor(seconds); ++n) {
            if (view->isEaten(i)) return true;
            game().frames(1);
        }
        return view->isEaten(i);
    }
    int eatenCount() const {
        int n = 0;
        for (int i = 1; i <= MiniGame::kLaddus; ++i) n += view->isEaten(i);
        return n;
    }
    ExitPopoupView* popup() const {
        for (eng::Node* child : view->getSettingPanel()->getChildren())
            if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
        return nullptr;
    }

    MiniGame* view = nullptr;
};

TEST_F(MiniGameTest, SceneBuildsTheWorldTheRunnerAndItsCatchBox) {
    ASSERT_NE(start(), nullptr);
    EXPECT_FALSE(view->backgroundSprite(1)->isFlippedX());
    EXPECT_FALSE(view->backgroundSprite(2)->isFlippedX());
    EXPECT_TRUE(view->backgroundSprite(3)->isFlippedX());
    EXPECT_EQ(view->backgroundSprite(3)->getPosition(), (eng::Vec2{5120, 384}));
    EXPECT_EQ(view->runnerSprite()->getPosition(), (eng::Vec2{350, 199}));
    EXPECT_EQ(view->runnerSprite()->getScaleX(), 0.8f);
    EXPECT_EQ(view->catchBox()->getPosition(), (eng::Vec2{231, 240}));
    EXPECT_EQ(view->catchBox()->getScaleX(), 0.8f);
    EXPECT_EQ(view->catchBox()->getLocalZOrder(), -1);
    for (int i = 1; i <= MiniGame::kLaddus; ++i) {
        EXPECT_EQ(view->laddu(i)->getParent(), view->worldLayer());
        EXPECT_EQ(view->laddu(i)->getPosition(), minigame::kLaddus[size_t(i - 1)]) << i;
    }
    EXPECT_EQ(view->upButton()->getPosition(), (eng::Vec2{53, 441}));
    EXPECT_EQ(view->downButton()->getPosition(), (eng::Vec2{53, 370}));
    EXPECT_TRUE(view->isUpdateScheduled());
    EXPECT_TRUE(game().inputOn());
}

// 20 s a lap from 0 to -5120; every later lap starts at -50. The runner alternates its two
// frames every 0.3 s.
TEST_F(MiniGameTest, WorldScrollsWithoutEndAndTheRunnerRuns) {
    start();
    game().wait(10);
    EXPECT_NEAR(view->worldLayer()->getPositionX(), -2560, 5);
    game().wait(10);
    EXPECT_NEAR(view->worldLayer()->getPositionX(), -50, 5);
    game().wait(20);
    EXPECT_NEAR(view->worldLayer()->getPositionX(), -50, 5);
    game().wait(10);
    EXPECT_NEAR(view->worldLayer()->getPositionX(), -50 - 5070.0f / 2, 5);

    std::string seen[4];
    for (std::string& picture : seen) {
        picture = view->runnerSprite()->getPictureName();
        game().wait(0.3);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[1], seen[3]);
}

// A hop lifts the runner by 150 in 0.2 s (the catch box 41 above it), then both sink to the
// ground in 3 s. Taps during the 0.2-s cool-down are ignored, pulse included.
TEST_F(MiniGameTest, HopLiftsBy150ThenSinksAndTapsDuringTheCoolDownAreIgnored) {
    start();
    tapUp();
    EXPECT_TRUE(view->isCoolingDown());
    EXPECT_EQ(view->upButton()->getNumberOfRunningActions(), 1);
    tapUp();
    tapDown();
    EXPECT_EQ(view->upButton()->getNumberOfRunningActions(), 1);
    EXPECT_EQ(view->downButton()->getNumberOfRunningActions(), 0);

    // The top of the hop is its end, 0.2 s after the tap (5 of its frames have passed).
    float top = 0, boxTop = 0;
    for (int n = 0; n < 12; ++n) {
        top = std::max(top, runnerY());
        boxTop = std::max(boxTop, boxY());
        game().frames(1);
    }
    EXPECT_FALSE(view->isCoolingDown());
    EXPECT_EQ(top, 349);
    EXPECT_EQ(boxTop, 390);
    game().wait(minigame::kSinkSeconds / 2);
    EXPECT_NEAR(runnerY(), 274, 6);  // half way, give or take the taps' frames
    EXPECT_NEAR(boxY() - runnerY(), 41, 0.01);
    game().wait(minigame::kSinkSeconds / 2);
    EXPECT_EQ(runnerY(), 199);
    EXPECT_EQ(boxY(), 240);
    EXPECT_EQ(view->runnerSprite()->getPositionX(), 350);
    EXPECT_EQ(view->catchBox()->getPositionX(), 231);
}

// The clamped cases start no cool-down: at the ceiling the runner is set at 562 at once and
// sinks; near the ground a drop stands it on the ground at once. A drop from high up goes down
// 150 in 0.2 s with a cool-down.
TEST_F(MiniGameTest, CeilingAndGroundClampsStartNoCoolDown) {
    start();
    const eng::Vec2 upAt = GameDriver::center(view->upButton());
    const eng::Vec2 downAt = GameDriver::center(view->downButton());
    tapUp();
    game().wait(0.2);
    tapUp();  // 349 -> about 498
    game().wait(0.2);
    ASSERT_GE(runnerY() + 150, 562);
    // Set at the ceiling, then one frame of the 3-s sink has passed.
    constexpr float kSinkFrame = (562 - 199) / 180.0f;
    game().down(upAt);
    EXPECT_FALSE(view->isCoolingDown());
    EXPECT_NEAR(runnerY(), 562 - kSinkFrame, 0.01);
    EXPECT_NEAR(boxY(), 603 - kSinkFrame, 0.01);
    game().up(upAt);
    game().down(upAt);  // again at once: accepted, again at the ceiling
    EXPECT_NEAR(runnerY(), 562 - kSinkFrame, 0.01);
    EXPECT_EQ(view->upButton()->getNumberOfRunningActions(), 2);
    game().up(upAt);
    game().wait(3.1);
    EXPECT_EQ(runnerY(), 199);  // sank in 3 s
    EXPECT_EQ(boxY(), 240);

    tapUp();
    game().wait(0.2);
    tapUp();
    game().wait(0.2);
    const float high = runnerY();
    game().down(downAt);  // down 150, with cool-down
    EXPECT_TRUE(view->isCoolingDown());
    game().up(downAt);
    game().wait(0.2);
    EXPECT_NEAR(runnerY(), high - 150, 2);
    EXPECT_NEAR(boxY(), high - 150 + 41, 2);
    tapDown();  // about 347 - 150 <= 199: stands on the ground at once
    EXPECT_FALSE(view->isCoolingDown());
    EXPECT_EQ(runnerY(), 199);
    EXPECT_EQ(boxY(), 240);
    game().wait(1);
    EXPECT_EQ(runnerY(), 199);  // no movement left
    tapDown();                  // on the ground
    EXPECT_FALSE(view->isCoolingDown());
    EXPECT_EQ(runnerY(), 199);
}

TEST_F(MiniGameTest, TouchesElsewhereDoNothing) {
    start();
    for (eng::Vec2 p : {eng::Vec2{600, 400}, eng::Vec2{53, 405}, eng::Vec2{350, 199}}) {
        game().tap(p);
        EXPECT_FALSE(view->isCoolingDown());
    }
    game().wait(0.3);
    EXPECT_EQ(runnerY(), 199);
}

// On the ground the catch box reaches neither row; one hop reaches the low row, two hops the
// high row. An eaten laddu shrinks to 0 and is back at scale 1 four seconds after its first
// catch, although it keeps being matched while it lies in the box.
TEST_F(MiniGameTest, CatchBoxEatsTheLaddusItTouchesAndTheyReturnAfterFourSeconds) {
    start();
    game().wait(minigame::kScrollSeconds);  // a whole lap on the ground
    EXPECT_EQ(eatenCount(), 0);

    // Laddu 2 (low row): one hop as it comes near.
    scrollUntil(2, 307 + kScrollSpeed * 0.2f);
    tapUp();
    ASSERT_TRUE(eatenWithin(2, 1));
    int frames = 0;
    for (; view->isEaten(2) && frames < 600; ++frames) {  // capped: a fault must not hang
        EXPECT_LE(view->laddu(2)->getNumberOfRunningActions(), 2);
        if (frames >= 7) {
            EXPECT_EQ(view->laddu(2)->getScaleX(), 0) << frames;
        }
        game().frames(1);
    }
    EXPECT_EQ(frames, GameDriver::framesFor(minigame::kLadduReturns));
    EXPECT_EQ(view->laddu(2)->getScaleX(), 1);
    EXPECT_EQ(view->laddu(2)->getScaleY(), 1);
    EXPECT_EQ(view->laddu(2)->getNumberOfRunningActions(), 0);
    EXPECT_EQ(eatenCount(), 0);

    // Laddu 9 (high row, 574): two hops.
    scrollUntil(9, 307 + kScrollSpeed * 0.5f);
    tapUp();
    game().wait(0.2);
    tapUp();
    EXPECT_TRUE(eatenWithin(9, 1.5));
    EXPECT_EQ(eatenCount(), 1);
}

// While a shrunk laddu still lies in the catch box it is matched every frame and the laddus
// after it are not tested; the ones before it still are.
TEST_F(MiniGameTest, FirstMatchingLadduHidesTheOnesAfterIt) {
    start();
    eng::Sprite* two = view->laddu(2);
    // Laddus 1 and 3 moved onto laddu 2's place: 3 lies behind it in the order, 1 before.
    view->laddu(3)->setPosition(two->getPosition());
    scrollUntil(2, 300);
    tapUp();
    ASSERT_TRUE(eatenWithin(2, 1));
    for (int n = 0; n < 20; ++n) {
        EXPECT_FALSE(view->isEaten(3));
        EXPECT_EQ(view->laddu(3)->getScaleX(), 1);
        game().frames(1);
    }
    view->laddu(1)->setPosition(two->getPosition());
    game().frames(2);
    EXPECT_TRUE(view->isEaten(1));
    EXPECT_FALSE(view->isEaten(3));
}

// Many laps of hops and catches: the actions in play stay bounded, no node is added, and
// every laddu is back at scale 1 four seconds after its last lap's catch.
TEST_F(MiniGameTest, RepeatedCatchesPileUpNoActionsOrNodes) {
    start();
    const size_t children = view->getChildren().size();
    const size_t worldChildren = view->worldLayer()->getChildren().size();
    size_t most = 0;
    int caught = 0;
    for (int n = 0; n < 60 * 60 * 2; ++n) {  // two minutes
        if (n % 12 == 0)
            tapUp();  // hop about five times a second
        else
            game().frames(1);
        for (int i = 1; i <= MiniGame::kLaddus; ++i) {
            EXPECT_LE(view->laddu(i)->getNumberOfRunningActions(), 2);
            caught += view->isEaten(i);
        }
        most = std::max(most, eng::ActionManager::get().size());
    }
    EXPECT_GT(caught, 0);
    EXPECT_LE(most, 60u);
    EXPECT_EQ(view->getChildren().size(), children);
    EXPECT_EQ(view->worldLayer()->getChildren().size(), worldChildren);
    game().wait(minigame::kLadduReturns + 0.5);
    for (int i = 1; i <= MiniGame::kLaddus; ++i) {
        if (view->isEaten(i)) continue;  // caught again in these last seconds
        EXPECT_EQ(view->laddu(i)->getScaleX(), 1) << i;
    }
}

// The back key holds the catch test (the popup is up): a hop over laddu 2 eats nothing. After
// "no" it runs again: a hop over laddu 4 eats it.
TEST_F(MiniGameTest, BackKeyHoldsTheCatchTestUntilNo) {
    start();
    scrollUntil(2, 307 + kScrollSpeed * 0.2f);
    tapUp();
    game().back();
    ASSERT_NE(popup(), nullptr);
    EXPECT_FALSE(eatenWithin(2, 1));
    tapUp();  // the scene ignores taps while the popup shows
    EXPECT_FALSE(view->isCoolingDown());

    game().tap(popup()->noButton());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(isExitShow);
    scrollUntil(4, 307 + kScrollSpeed * 0.2f);
    tapUp();
    EXPECT_TRUE(eatenWithin(4, 1));
}

}  // namespace
