// Level 1, the temple hall: its picture, what each category changes, the candle flames that burn
// only with the fourth lamp objects, the reward after all six categories, and the back key that
// pauses the scene until the exit popup's "no".
#include <gtest/gtest.h>

#include "DecorationTest.h"
#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "TempleInside.h"
#include "engine/ParticleSystem.h"

namespace {

// Plays the first level through taps and checks which sprite, flame or state each one changes. The
// base fixture supplies the steps: start brings up the scene, choose opens a category, pick takes
// an item and close puts the item strip away, so a category has to be chosen before an item is
// picked. Waits between taps let slides and input pauses run out.
class TempleInsideTest : public DecorationTest<TempleInside, 1> {
  protected:
    // True only when every flame agrees with visible, so a mixed state gives false for both values
    // and cannot pass as all lit or all out. Flames are numbered from 1.
    bool allFlames(TempleInside* t, bool visible) {
        for (int i = 1; i <= TempleInside::kFlameCount; ++i)
            if (t->flame(i)->isVisible() != visible) return false;
        return true;
    }
};

TEST_F(TempleInsideTest, HallStartsWithItsPictureAndTwentyFourFlamesBurning) {
    auto* t = start();
    ASSERT_NE(t, nullptr);
    struct Row {
        TempleInside::Target target;
        const char* picture;
        eng::Vec2 at;
    };
    constexpr Row kRows[] = {
        {TempleInside::Background, "TIView_Bg0.png", {512, 384}},
        {TempleInside::Floor, "TIView_Floor.png", {512, 82}},
        {TempleInside::Carpet, "TiView_Carpets4.png", {512, 79}},
        {TempleInside::Stairs, "TIView_Stairs.png", {512, 180}},
        {TempleInside::Bell, "TiView_Bell3.png", {511, 573}},
        {TempleInside::GodPhoto, "TiView_GodPhoto8.png", {527, 421}},
        {TempleInside::Curtains, "TiView_Curtains1.png", {527, 435}},
        {TempleInside::Objects, "TiView_Objects4.png", {521, 195}},
    };
    const auto& children = t->getChildren();
    auto index = [&](const eng::Node* n) {
        return std::find(children.begin(), children.end(), n) - children.begin();
    };
    for (size_t i = 0; i < std::size(kRows); ++i) {
        eng::Sprite* s = t->targetSprite(kRows[i].target);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getPictureName(), kRows[i].picture);
        EXPECT_EQ(s->getPosition(), kRows[i].at);
        EXPECT_TRUE(IsShown(s)) << kRows[i].picture;
        // Each row is compared with the one before it, so the order of the table is also the
        // required order of the children.
        if (i > 0) {
            EXPECT_LT(index(t->targetSprite(kRows[i - 1].target)), index(s));
        }
    }
    // The flames come after the lamp objects and before the strips, unscaled and burning.
    EXPECT_TRUE(allFlames(t, true));
    EXPECT_EQ(t->flame(1)->getPosition(), (eng::Vec2{168, 327}));
    EXPECT_EQ(t->flame(13)->getPosition(), (eng::Vec2{830, 322}));
    EXPECT_EQ(t->flame(24)->getPosition(), (eng::Vec2{979, 217}));
    EXPECT_TRUE(t->flame(24)->isLoaded());
    EXPECT_EQ(t->flame(1)->getScaleX(), 1.0f);
    EXPECT_LT(index(t->targetSprite(TempleInside::Objects)), index(t->flame(1)));
    EXPECT_LT(index(t->flame(24)), index(t->mainPanelLayer()));
    EXPECT_EQ(t->mainThumb(6)->getPictureName(), "TiView_MainThumb6.png");
    EXPECT_EQ(t->subThumb(8)->getPictureName(), "TiView_CurtainThumb8.png");
}

TEST_F(TempleInsideTest, FlamesBurnOnlyWithTheFourthLampObjectsAllTogether) {
    auto* t = start();
    choose(t, 6);
    // The hall starts with objects 4, so 1 comes first to put the flames out. 4 then comes back
    // three times, at the end from the second page, and the flames have to light again each time.
    for (int k : {1, 4, 2, 3, 4, 5, 6, 4}) {
        SCOPED_TRACE(k);
        // Items 1 to 5 are on page 0 and 6 is on page 1. The strip stays on its page between
        // picks, so it is turned only when needed: forward for the 6 and back for the 4 after it.
        if (k > 5 && t->getSubPage() == 0) {
            game().tap(t->subNext());
            game().wait(0.7);
        }
        if (k <= 5 && t->getSubPage() == 1) {
            game().tap(t->subPrev());
            game().wait(0.7);
        }
        game().tap(t->subThumb(k));
        game().wait(0.3);
        EXPECT_EQ(t->targetSprite(TempleInside::Objects)->getPictureName(),
                  "TiView_Objects" + std::to_string(k) + ".png");
        EXPECT_TRUE(allFlames(t, k == TempleInside::kFlameObjects));
    }
}

TEST_F(TempleInsideTest, EachCategoryChangesItsSpriteAndAllSixGiveTheReward) {
    auto* t = start();
    struct Case {
        int category, slot;
        TempleInside::Target target;
        const char* picture;
    };
    constexpr Case kCases[] = {
        {1, 5, TempleInside::Bell, "TiView_Bell5.png"},
        {2, 8, TempleInside::Background, "TIView_Bg8.png"},
        {3, 2, TempleInside::Carpet, "TiView_Carpets2.png"},
        {4, 7, TempleInside::Curtains, "TiView_Curtains7.png"},
        {5, 1, TempleInside::GodPhoto, "TiView_GodPhoto1.png"},
        {6, 6, TempleInside::Objects, "TiView_Objects6.png"},  // on the second category page
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.category);
        // Completion is looked for at the end of a touch, so this tap on the hall gives it a
        // chance before each choice; with at most five categories used it must still be false.
        game().tap({700, 300});
        EXPECT_FALSE(t->completed());
        choose(t, c.category);
        pick(t, c.slot);
        EXPECT_EQ(t->targetSprite(c.target)->getPictureName(), c.picture);
        EXPECT_TRUE(IsShown(t->targetSprite(c.target)));
        if (c.category < 6) close(t);
    }
    EXPECT_FALSE(t->completed());  // the last pick's touch end fell in the input pause
    game().tap({700, 300});
    EXPECT_TRUE(t->completed());
    // The reward shows as an action running on the third row button.
    EXPECT_GT(t->getSettingPanel()->rowButton(3)->getNumberOfRunningActions(), 0);
}

TEST_F(TempleInsideTest, BackKeyPausesTheHallUntilTheExitPopupsNo) {
    auto* t = start();
    int fired = 0;
    // A one-second timer on the scene itself shows whether its time stands still. It runs 0.5 s
    // before the popup, and the 2 s under the popup must not count; 0.4 s more makes 0.9, too
    // early, and another 0.2 s makes 1.1, past the mark.
    t->scheduleOnce([&fired] { ++fired; }, 1.0f, "probe");
    game().wait(0.5);
    game().back();
    ASSERT_NE(popup(t), nullptr);
    EXPECT_TRUE(isExitShow);
    game().wait(2.0);  // held while the popup shows
    EXPECT_EQ(fired, 0);
    game().tap(t->mainThumb(1));  // the scene under the popup takes no taps
    EXPECT_EQ(t->getCategory(), 0);

    game().tap(popup(t)->noButton());
    EXPECT_EQ(popup(t), nullptr);
    EXPECT_FALSE(isExitShow);
    game().wait(0.4);
    EXPECT_EQ(fired, 0);
    game().wait(0.2);  // the half second that was left
    EXPECT_EQ(fired, 1);

    // The decoration goes on.
    choose(t, 1);
    pick(t, 2);
    EXPECT_EQ(t->targetSprite(TempleInside::Bell)->getPictureName(), "TiView_Bell2.png");
}

}  // namespace
