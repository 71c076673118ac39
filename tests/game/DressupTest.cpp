// Level 4, the dress-up: the idol's picture and the candle flames, the blinks and mouse
// animations, the families counted from 0, the item pages, crown versus turban, the reward after
// all eleven categories (with no touch log line), and the back key that pauses the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DecorationTest.h"
#include "Dressup.h"
#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "engine/Log.h"

namespace {

using T = Dressup;

// Runs level 4 through real taps and clock steps, then reads the result off the scene's sprites.
// The tests address sprites by target number and slots by the scene's own thumbs. Choosing a
// category brings in the item strip, picking changes a target sprite, and closing returns to the
// category strip, so a test that visits several categories has to keep that order.
class DressupTest : public DecorationTest<Dressup, 4> {
  protected:
    // Reads the name from the sprite at the moment of the call, so a comparison right after a pick
    // sees the new picture.
    std::string picture(Dressup* d, T::Target target) {
        return d->targetSprite(target)->getPictureName();
    }
};

TEST_F(DressupTest, IdolStartsWithItsPictureInOrderAndEightFlames) {
    auto* d = start();
    ASSERT_NE(d, nullptr);
    // One row per sprite with a fixed starting look. The closed eyes, the mouse's tail and its
    // waving hand change with time and are checked by the blink test instead.
    struct Row {
        T::Target target;
        const char* picture;
        eng::Vec2 at;
        int z;
        bool visible;
    };
    constexpr Row kRows[] = {
        {T::Background, "Dressup_Bg.png", {512, 384}, 0, true},
        {T::HandDecor, "Dressup_HandDecor9.png", {531, 502}, 0, true},
        {T::Body, "Dressup_Body.png", {531, 290}, 0, true},
        {T::Face, "Dressup_Face.png", {535, 453}, 1, true},
        {T::Laddu, "Dressup_Laddu.png", {634, 374}, 1, true},
        {T::Hand1, "Dressup_Hand1.png", {448, 358}, 1, true},
        {T::Hand2, "Dressup_Hand2.png", {448, 360}, 1, true},
        {T::Mouse, "Dressup_Mouse.png", {927, 176}, 0, true},
        {T::MouseCloth, "Dressup_MouseCloth1.png", {898, 165}, 0, true},
        {T::Dress, "Dressup_Dress0.png", {515, 266}, 0, true},
        {T::Kandoro, "Dressup_Kandoro4.png", {525, 274}, 0, true},
        {T::HandJewel, "Dressup_HandJewel10.png", {529, 244}, 0, true},
        {T::Necklace, "Dressup_Neckless9.png", {531, 405}, 0, true},
        {T::FlowerGarland, "Dressup_Flower7.png", {532, 355}, 0, true},
        {T::Pillow, "Dressup_Pillow9.png", {524, 239}, 0, true},
        {T::TrunkDesign, "Dressup_TrunkDesign1.png", {554, 441}, 1, true},
        {T::Crown, "Dressup_Mughat8.png", {527, 584}, 1, true},
        {T::Turban, "Dressup_Turban1.png", {527, 584}, 1, false},
    };
    const auto& children = d->getChildren();
    // Gives a place in the child list, which is not sorted by z: the turban has z 1 and still has
    // to come before the category strip, whose z is lower. A node that is not a child yields the
    // list's size, past every real child.
    auto index = [&](const eng::Node* n) {
        return std::find(children.begin(), children.end(), n) - children.begin();
    };
    for (const Row& row : kRows) {
        eng::Sprite* s = d->targetSprite(row.target);
        ASSERT_NE(s, nullptr) << row.picture;
        EXPECT_EQ(s->getPictureName(), row.picture);
        EXPECT_EQ(s->getPosition(), row.at) << row.picture;
        EXPECT_EQ(s->getLocalZOrder(), row.z) << row.picture;
        EXPECT_EQ(s->isVisible(), row.visible) << row.picture;
    }
    // Comparing neighbours is enough to prove the whole order; the loop starts at 1 because each
    // target is held against the one before it.
    for (int t = 1; t < T::kTargets; ++t)
        EXPECT_LT(index(d->targetSprite(t - 1)), index(d->targetSprite(t))) << "target " << t;
    // Flames after the picture, before the strips.
    constexpr eng::Vec2 kFlames[] = {{361, 55}, {373, 50}, {411, 48}, {420, 38},
                                     {380, 34}, {318, 35}, {305, 42}, {331, 48}};
    // Flames are numbered from 1 and the table from 0, so flame 1 is held against kFlames[0],
    // {361, 55}.
    for (int i = 1; i <= T::kFlameCount; ++i) {
        ASSERT_NE(d->flame(i), nullptr);
        EXPECT_EQ(d->flame(i)->getPosition(), kFlames[i - 1]);
        EXPECT_GT(index(d->flame(i)), index(d->targetSprite(T::Turban)));
        EXPECT_LT(index(d->flame(i)), index(d->mainPanelLayer()));
    }
    // z-order 1 lies above the strips.
    EXPECT_GT(d->targetSprite(T::Crown)->getLocalZOrder(), d->mainPanelLayer()->getLocalZOrder());
}

TEST_F(DressupTest, IdolAndMouseBlinkOutOfStepWhileTheMouseSwingsItsTailAndWaves) {
    // The moments below count from the scene's start, so any extra settling time here would shift
    // every row.
    auto* d = start(0);
    ASSERT_NE(d, nullptr);
    eng::Sprite* eyes = d->targetSprite(T::ClosedEyes);
    eng::Sprite* mouseEyes = d->targetSprite(T::MouseClosedEyes);
    eng::Sprite* tail = d->targetSprite(T::MouseTail);
    eng::Sprite* hand = d->targetSprite(T::MouseHand);
    // Each row can be worked out from the frame lengths. At 2.3 s the tail has done 11 steps of
    // 0.2 s, and 11 mod 5 = 1 is its second frame, Tail2; the hand has done 7 steps of 0.3 s, and
    // 7 mod 2 = 1 is its second frame, Hand1, since the wave begins with Hand2.
    struct Moment {
        double at;  // seconds since the scene started
        bool eyesClosed, mouseEyesClosed;
        const char* tail;
        const char* hand;
    };
    // Idol: closed at 2.0-2.2, 4.2-4.4; mouse: 2.2-2.4, 4.6-4.8. Tail 0.2 s a frame over five
    // frames, hand 0.3 s a frame over two.
    constexpr Moment kMoments[] = {
        {0.1, false, false, "Dressup_MouseTail1.png", "Dressup_MouseHand2.png"},
        {0.5, false, false, "Dressup_MouseTail3.png", "Dressup_MouseHand1.png"},
        {2.1, true, false, "Dressup_MouseTail1.png", "Dressup_MouseHand1.png"},
        {2.3, false, true, "Dressup_MouseTail2.png", "Dressup_MouseHand1.png"},
        {4.3, true, false, "Dressup_MouseTail2.png", "Dressup_MouseHand2.png"},
        {4.55, false, false, "Dressup_MouseTail3.png", "Dressup_MouseHand1.png"},
        {4.7, false, true, "Dressup_MouseTail2.png", "Dressup_MouseHand1.png"},
    };
    double now = 1.0 / 60;  // startLevel let one frame pass
    for (const Moment& m : kMoments) {
        // Waits only the difference to the next moment, so the rows must stay in ascending time.
        game().wait(m.at - now);
        now = m.at;
        EXPECT_EQ(eyes->isVisible(), m.eyesClosed) << "at " << m.at;
        EXPECT_EQ(mouseEyes->isVisible(), m.mouseEyesClosed) << "at " << m.at;
        EXPECT_EQ(tail->getPictureName(), m.tail) << "at " << m.at;
        EXPECT_EQ(hand->getPictureName(), m.hand) << "at " << m.at;
    }
}

TEST_F(DressupTest, DressAndCrownCountFromZeroAndPagesFollowTheItemCounts) {
    auto* d = start();
    ASSERT_NE(d, nullptr);
    // Categories 1 and 9 count their pictures from 0, so slot 1 means picture 0 there; in the
    // other rows slot and picture number agree.
    struct Case {
        int category;
        int items;
        const char* firstThumb;  // slot 1
        T::Target target;
        const char* firstItem;  // what slot 1 puts on
    };
    constexpr Case kCases[] = {
        {1, 11, "Dressup_DressThumb0.png", T::Dress, "Dressup_Dress0.png"},
        {2, 8, "Dressup_FlowerThumb1.png", T::FlowerGarland, "Dressup_Flower1.png"},
        {6, 11, "Dressup_NecklessThumb1.png", T::Necklace, "Dressup_Neckless1.png"},
        {9, 9, "Dressup_MughatThumb0.png", T::Crown, "Dressup_Mughat0.png"},
        {11, 5, "Dressup_MouseClothThumb1.png", T::MouseCloth, "Dressup_MouseCloth1.png"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("category " + std::to_string(c.category));
        choose(d, c.category);
        EXPECT_EQ(d->getItemCount(), c.items);
        EXPECT_EQ(d->subThumb(1)->getPictureName(), c.firstThumb);
        // A page holds five slots, so the five mouse cloths fit on one page and Next is dimmed
        // from the start.
        EXPECT_EQ(d->subNext()->getOpacity(), c.items <= 5 ? 150 : 255);
        // Done before any paging, while slot 1 is still on the page shown.
        pick(d, 1);
        EXPECT_EQ(picture(d, c.target), c.firstItem);
        // The last page shows the slots from 5 * page + 1 up to the count, no more.
        const int last = (c.items - 1) / 5;
        // With 11 items the last page is (11 - 1) / 5 = 2 and shows slot 11 alone; with 8 it is
        // page 1 with slots 6 to 8; with 5 it is page 0, so no turn is needed.
        decorate::turnTo(game(), last, d->getSubPage(), d->subPrev(), d->subNext());
        EXPECT_EQ(d->subNext()->getOpacity(), 150);
        for (int k = 1; k <= 11; ++k) {
            const bool onPage = k > 5 * last && k <= std::min(c.items, 5 * last + 5);
            // The scaled width covers both ways a slot can be absent: a thumb of another page
            // stands at scale 0, and a slot beyond the count has no picture.
            EXPECT_EQ(d->subThumb(k)->getBoundingBox().size.width > 0, onPage) << "slot " << k;
        }
        // The next round's choose needs the category strip back on screen.
        close(d);
    }
}

TEST_F(DressupTest, CrownAndTurbanNeverShowTogether) {
    auto* d = start();
    ASSERT_NE(d, nullptr);
    eng::Sprite* crown = d->targetSprite(T::Crown);
    eng::Sprite* turban = d->targetSprite(T::Turban);
    // The turban goes first because the scene starts with the crown showing, so both sprites have
    // to change here.
    choose(d, 10);
    pick(d, 3);
    EXPECT_EQ(turban->getPictureName(), "Dressup_Turban3.png");
    EXPECT_TRUE(turban->isVisible());
    EXPECT_FALSE(crown->isVisible());
    close(d);

    choose(d, 9);
    // Crowns count from 0, so slot 7 puts on Mughat6.
    pick(d, 7);
    EXPECT_EQ(crown->getPictureName(), "Dressup_Mughat6.png");
    EXPECT_TRUE(crown->isVisible());
    EXPECT_FALSE(turban->isVisible());
    EXPECT_EQ(turban->getPictureName(), "Dressup_Turban3.png");  // kept for its next showing
}

TEST_F(DressupTest, AllElevenCategoriesGiveTheRewardOnceWithNoTouchLogLine) {
    auto* d = start();
    ASSERT_NE(d, nullptr);
    // Set up before the first touch, so the lines of every pick are in it when they are searched
    // at the end.
    eng::log::Capture capture;
    for (int n = 1; n <= 11; ++n) {
        choose(d, n);
        pick(d, 2);
        EXPECT_FALSE(d->completed()) << "after category " << n;  // the pick's end was dropped
        // The strip stays open after category 11, which leaves the tap below as the first touch
        // end to reach the scene after the last pick.
        if (n < 11) close(d);
    }
    EXPECT_TRUE(d->isCategoryUsed(11));
    game().tap({700, 700});
    EXPECT_TRUE(d->completed());
    // Slot 2 is Dress1 in the family counted from 0 and MouseCloth2 in the one counted from 1.
    EXPECT_EQ(picture(d, T::Dress), "Dressup_Dress1.png");
    EXPECT_EQ(picture(d, T::MouseCloth), "Dressup_MouseCloth2.png");
    // One sound for each pick; choosing and closing add none of this effect.
    EXPECT_EQ(game().audio().effectStarts("tap.mp3"), 11);
    game().wait(0.5);
    for (const std::string& line : capture.lines())
        EXPECT_FALSE(line.find("Dressup") != std::string::npos &&
                     line.find("touch at") != std::string::npos)
            << line;
}

TEST_F(DressupTest, BackKeyPausesTheSceneUntilTheExitPopupsNo) {
    auto* d = start();
    ASSERT_NE(d, nullptr);
    int fired = 0;
    // A one-second timer on the scene serves as the clock: half of it runs before the back key,
    // and the rest must still be owed after the popup closes.
    d->scheduleOnce([&fired] { ++fired; }, 1.0f, "probe");
    game().wait(0.5);
    game().back();
    ASSERT_NE(popup(d), nullptr);
    EXPECT_TRUE(isExitShow);
    // Longer than the 0.5 s the timer has left, so it would fire here if the scene were still
    // running.
    game().wait(2.0);
    EXPECT_EQ(fired, 0);
    game().tap(d->mainThumb(1));  // ignored under the popup
    EXPECT_EQ(d->getCategory(), 0);

    game().tap(popup(d)->noButton());
    EXPECT_FALSE(isExitShow);
    // Brings the scene's own time to 0.9 s, just short of the timer; the next 0.2 s carries it
    // past 1.0 s. A timer restarted from zero would still be silent then.
    game().wait(0.4);
    EXPECT_EQ(fired, 0);
    game().wait(0.2);
    EXPECT_EQ(fired, 1);
    // Answering "no" keeps the level open.
    EXPECT_EQ(game().sceneName(), "Dressup");
}

}  // namespace
