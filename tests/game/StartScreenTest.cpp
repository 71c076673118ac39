// The splash: its layout, the timer, dots and progress bar over time, the hand-over to the main
// menu 5.1 s after it is built, and that nothing the child does changes any of it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "GameGlobals.h"
#include "GameTest.h"
#include "MainScreen.h"
#include "StartScreen.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"

namespace {

// Steps the game frame by frame, 60 to the second, and looks at the splash at chosen moments.
// Those moments are absolute, counted from launch on the Director's frame counter, and until and
// untilFrame run just the frames still missing, so within a test they have to come in rising
// order. The frame constants let a test stop one frame before a change, see the old state, then
// step once more and see the new one.
constexpr int kRedirectFrame = 306;      // 5.1 s after launch
constexpr int kFadeFrames = 30;          // 0.5 s
constexpr int kProgressFullFrame = 300;  // 5 s

class StartScreenTest : public GameTest {
  protected:
    StartScreen* splash() { return game().layer<StartScreen>(); }
    // Runs frames until `seconds` have passed since launch (the splash is built at launch).
    void until(double seconds) {
        // until(2.5) followed by until(3.0) runs 150 frames and then 180 - 150 = 30. Frames used
        // up by other steps in between are counted off too.
        game().frames(GameDriver::framesFor(seconds) - int(eng::Director::get().frames()));
    }
    void untilFrame(int frame) { game().frames(frame - int(eng::Director::get().frames())); }
    bool fading() const { return eng::Director::get().isInTransition(); }
};

TEST_F(StartScreenTest, SplashPlacesEveryPictureAtItsDesignPoint) {
    struct Case {
        const char* picture;
        eng::Vec2 at;
        float scale;
    };
    // The first dot has scale 0 because the dots are in place from the start but cannot be seen
    // until each pops up.
    const Case cases[] = {
        {"StartScreen_BG.png", {512, 384}, 1},      {"StartScreen_Timer5.png", {519, 590}, 1},
        {"startscreen_loading.png", {512, 492}, 1}, {"Startscreen_dot.png", {585, 485}, 0},
        {"StartScreen_Icon.png", {512, 317}, 1},    {"StartScreen_ProgressBack.png", {511, 73}, 1},
    };
    game();
    ASSERT_EQ(game().sceneName(), "StartScreen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        eng::Sprite* sprite = game().sprite(c.picture);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->getParent(), splash());
        EXPECT_EQ(sprite->getLocalZOrder(), 0);
        EXPECT_FLOAT_EQ(sprite->getPositionX(), c.at.x);
        EXPECT_FLOAT_EQ(sprite->getPositionY(), c.at.y);
        EXPECT_FLOAT_EQ(sprite->getScaleX(), c.scale);
        EXPECT_FLOAT_EQ(sprite->getScaleY(), c.scale);
    }
    const std::array<eng::Vec2, 3> dotsAt = {{{585, 485}, {595, 485}, {603, 485}}};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(splash()->dotSprite(i), game().sprite("Startscreen_dot.png", i));
        EXPECT_EQ(splash()->dotSprite(i)->getPosition(), dotsAt[size_t(i - 1)]);
    }
    // Added in table order, so they also draw in that order.
    const auto& children = splash()->getChildren();
    auto indexOf = [&](const eng::Node* n) {
        return std::find(children.begin(), children.end(), n) - children.begin();
    };
    EXPECT_LT(indexOf(game().sprite("StartScreen_BG.png")), indexOf(splash()->timerSprite()));
    EXPECT_LT(indexOf(splash()->dotSprite(3)), indexOf(game().sprite("StartScreen_Icon.png")));
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey(keys::kRectAds));
}

TEST_F(StartScreenTest, ProgressBarSitsInItsBackSpriteAndStartsEmpty) {
    eng::ProgressTimer* bar = splash()->progressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getParent(), game().sprite("StartScreen_ProgressBack.png"));
    EXPECT_EQ(bar->getLocalZOrder(), 3);
    EXPECT_EQ(bar->getSprite()->getPictureName(), "StartScreen_ProgressFront.png");
    EXPECT_EQ(bar->getAnchorPoint(), (eng::Vec2{1, 0}));
    EXPECT_EQ(bar->getBarChangeRate(), (eng::Vec2{1, 0}));
    EXPECT_EQ(bar->getMidpoint(), (eng::Vec2{0, 1}));
    EXPECT_EQ(bar->getPosition(), (eng::Vec2{511, 1}));
    EXPECT_FLOAT_EQ(bar->getPercentage(), 0);
    until(2.5);
    // Half of the 5 s fill; the margin of 0.5 is a little more than one frame's growth, 100 / 300
    // = 0.33.
    EXPECT_NEAR(bar->getPercentage(), 50, 0.5);
}

TEST_F(StartScreenTest, BarIsFullATenthOfASecondBeforeTheFadeToTheMainMenu) {
    // One frame short, the bar stands at 299 / 300, about 99.7 percent.
    untilFrame(kProgressFullFrame - 1);
    EXPECT_LT(splash()->progressBar()->getPercentage(), 100);
    untilFrame(kProgressFullFrame);
    EXPECT_FLOAT_EQ(splash()->progressBar()->getPercentage(), 100);

    untilFrame(kRedirectFrame - 1);
    EXPECT_EQ(game().sceneName(), "StartScreen");
    EXPECT_FALSE(fading());

    // The menu becomes the current scene on the very frame the fade starts, while the splash lives
    // on as the outgoing scene. Input is off at that point and is back once the fade ends at frame
    // 306 + 30 = 336.
    untilFrame(kRedirectFrame);
    EXPECT_EQ(game().sceneName(), "MainScreen");
    ASSERT_TRUE(fading());
    EXPECT_EQ(eng::Director::get().getOutgoingScene()->getChildren().front()->getName(),
              "StartScreen");
    EXPECT_FALSE(game().inputOn());

    untilFrame(kRedirectFrame + kFadeFrames - 1);
    EXPECT_TRUE(fading());
    untilFrame(kRedirectFrame + kFadeFrames);
    EXPECT_FALSE(fading());
    EXPECT_EQ(game().sceneName(), "MainScreen");
    EXPECT_EQ(game().scene()->getTag(), MainScreen::kSceneTag);
    EXPECT_TRUE(game().inputOn());
}

TEST_F(StartScreenTest, TimerPictureCyclesThroughItsFiveFrames) {
    struct Moment {
        double at;
        const char* picture;
    };
    // Each picture lasts 0.3 s, so a round takes 1.5 s. At 4.25 s two rounds (3 s) are over, and
    // 1.25 s into the third falls in the fifth picture, 1.2 to 1.5 s. The moments keep clear of
    // the changes themselves, where a single frame would decide the answer.
    const Moment moments[] = {
        {0.1, "StartScreen_Timer1.png"}, {0.4, "StartScreen_Timer2.png"},
        {0.7, "StartScreen_Timer3.png"}, {1.0, "StartScreen_Timer4.png"},
        {1.3, "StartScreen_Timer5.png"}, {1.6, "StartScreen_Timer1.png"},
        {3.5, "StartScreen_Timer2.png"}, {4.25, "StartScreen_Timer5.png"},
    };
    for (const Moment& m : moments) {
        until(m.at);
        EXPECT_EQ(splash()->timerSprite()->getPictureName(), m.picture) << "at " << m.at << " s";
    }
}

TEST_F(StartScreenTest, DotsPopUpOneBySecondAndShrinkAwayTogetherAt4_1s) {
    struct Moment {
        double at;
        std::array<float, 3> scales;
    };
    // Each change of scale takes 0.1 s: dot 1 starts at 1.0 s and is half grown at 1.05. The
    // shrink starts at 4.1 s for all three, so they are full at 4.05, half size at 4.15 and gone
    // by 4.3.
    const Moment moments[] = {
        {0.5, {0, 0, 0}},           {1.05, {0.5f, 0, 0}}, {1.2, {1, 0, 0}},
        {2.2, {1, 1, 0}},           {3.2, {1, 1, 1}},     {4.05, {1, 1, 1}},
        {4.15, {0.5f, 0.5f, 0.5f}}, {4.3, {0, 0, 0}},     {5.05, {0, 0, 0}},
    };
    for (const Moment& m : moments) {
        until(m.at);
        for (int i = 1; i <= 3; ++i)
            EXPECT_NEAR(splash()->dotSprite(i)->getScaleX(), m.scales[size_t(i - 1)], 0.01)
                << "dot " << i << " at " << m.at << " s";
    }
}

TEST_F(StartScreenTest, TapsAndTheBackKeyDoNotShortenOrStopTheSplash) {
    // The points hit the icon, the progress bar, the timer and bare background.
    const eng::Vec2 points[] = {{512, 384}, {512, 317}, {511, 73}, {519, 590}, {10, 10}};
    for (int round = 0; round < 4; ++round) {
        for (eng::Vec2 p : points) game().tap(p);
        game().back();
        game().drag({100, 100}, {900, 600}, 5);
        // An absolute target soaks up the frames the taps and the drag took, so the rounds end at
        // 1, 2, 3 and 4 s.
        until(1.0 + round);
    }
    untilFrame(kRedirectFrame - 1);
    EXPECT_FALSE(game().ended());
    EXPECT_EQ(game().sceneName(), "StartScreen");
    EXPECT_FALSE(fading());
    EXPECT_TRUE(game().host().calls().empty());
    EXPECT_TRUE(game().audio().calls().empty());
    untilFrame(kRedirectFrame);
    EXPECT_EQ(game().sceneName(), "MainScreen");
}

TEST_F(StartScreenTest, BackgroundHoldsTheCountWhichResumesOnReturn) {
    until(3.0);
    float progress = splash()->progressBar()->getPercentage();
    game().background();
    game().frames(600);  // ten seconds away: the frame loop is stopped
    EXPECT_EQ(eng::Director::get().frames(), GameDriver::framesFor(3.0));
    EXPECT_FLOAT_EQ(splash()->progressBar()->getPercentage(), progress);
    EXPECT_EQ(game().sceneName(), "StartScreen");
    game().foreground();

    // 180 of the 306 frames had run before the pause, so 305 - 180 = 125 bring the splash to its
    // last frame and one more switches the scene. Had the time away been counted, the menu would
    // already be up.
    game().frames(kRedirectFrame - 1 - GameDriver::framesFor(3.0));
    EXPECT_EQ(game().sceneName(), "StartScreen");
    EXPECT_FALSE(fading());
    game().frames(1);
    EXPECT_EQ(game().sceneName(), "MainScreen");
    EXPECT_TRUE(fading());
}

}  // namespace
