// Level 2, the aarti: filling the popup's thali (only an offering's own ghost takes it, a let-go
// offering flies home), the timeline after the ninth placement (popup shrinking, startAnim, the
// level burst, the endless animations, the settings panel five seconds into the song), the song
// drawn from one to five, the draggable lamp thali, and the back key holding startAnim until the
// exit popup's "no".
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ArtiView.h"
#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "engine/ParticleSystem.h"
#include "engine/Random.h"
#include "engine/Scheduler.h"

namespace {

using Part = ArtiView::Part;

constexpr double kFrame = 1.0 / 60;
// On the aarti thali, clear of every offering's home.
constexpr eng::Vec2 kOnThali{650, 60};

class ArtiTest : public GameTest {
  protected:
    ArtiView* start() {
        options.launch = false;
        EXPECT_TRUE(game().startLevel(2));
        view = game().layer<ArtiView>();
        return view;
    }

    int taps() { return game().audio().effectStarts("tap.mp3"); }
    eng::Vec2 ghostAt(int k) const { return view->ghost(k)->getPosition(); }

    // Offering k picked at its home and carried, in one move, to `to`; the finger stays down.
    void carry(int k, eng::Vec2 to) {
        game().down(view->homeOf(k));
        ASSERT_TRUE(view->isDragging()) << k;
        ASSERT_EQ(view->getSelected(), k);
        game().move(to);
    }
    // Offering k carried onto its own ghost and the finger lifted.
    void place(int k) {
        carry(k, ghostAt(k));
        game().up(ghostAt(k));
    }
    // Places offerings 1 to 9; the ninth placement happens in the frame of its move, and one more
    // frame passes for the lift.
    void placeAll() {
        for (int k = 1; k <= ArtiView::kOfferings; ++k) place(k);
        ASSERT_EQ(view->getPlaced(), ArtiView::kOfferings);
    }
    ExitPopoupView* exitPopup() const {
        for (eng::Node* child : view->getSettingPanel()->getChildren())
            if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
        return nullptr;
    }
    int levelBursts() const {
        int n = 0;
        for (eng::Node* child : view->getParticle()->getChildren())
            if (dynamic_cast<eng::ParticleSystem*>(child)) ++n;
        return n;
    }

    ArtiView* view = nullptr;
};

TEST_F(ArtiTest, SceneOpensSilentWithThePopupUpAndEveryOfferingAtHome) {
    ASSERT_NE(start(), nullptr);
    EXPECT_TRUE(view->isPopupUp());
    EXPECT_EQ(view->getPlaced(), 0);
    EXPECT_EQ(game().audio().music().name, "");
    for (int k = 1; k <= ArtiView::kOfferings; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(view->offering(k)->getPosition(), view->homeOf(k));
        EXPECT_EQ(view->ghost(k)->getOpacity(), 0);
        EXPECT_FLOAT_EQ(view->ghost(k)->getScaleX(), k <= 2 ? 1.0f : 0.8f);
    }
    // Twelve candle flames beside the idol; the aarti thali carries two smokes and two flames.
    int candles = 0;
    for (eng::Node* child : view->getChildren())
        if (dynamic_cast<eng::ParticleSystem*>(child)) ++candles;
    EXPECT_EQ(candles, 12);
    EXPECT_EQ(view->aartiThali()->getChildren().size(), 4u);
    EXPECT_EQ(view->aartiThali()->getChildren()[1]->getScaleX(), -1);
    // Nothing plays before the aarti.
    EXPECT_EQ(view->part(Part::Bell)->getNumberOfRunningActions(), 0);
    EXPECT_EQ(view->part(Part::DrumStick)->getNumberOfRunningActions(), 0);
}

TEST_F(ArtiTest, IdolBlinksForAFifthOfASecondEveryTwoSecondsFromTheStart) {
    start();
    eng::Sprite* blink = view->part(Part::Blink);
    EXPECT_FALSE(blink->isVisible());
    game().wait(2.0 - 2 * kFrame);
    EXPECT_FALSE(blink->isVisible());
    game().wait(2 * kFrame);
    EXPECT_TRUE(blink->isVisible());
    game().wait(0.2);
    EXPECT_FALSE(blink->isVisible());
}

// An offering dropped anywhere but on its own ghost, other ghosts included, is not placed: it flies
// home in 0.3 s and its hint fades after 0.3 s. The box test is a closed overlap with its own
// ghost only (offerings 80 x 60, ghosts 1 and 2 80 x 60, ghosts 3 to 9 64 x 48).
TEST_F(ArtiTest, OnlyAnOfferingsOwnGhostPlacesIt) {
    struct Case {
        int offering;
        int ghostAt;   // the finger ends on this ghost's position...
        eng::Vec2 by;  // ...moved by this much
        bool places;
    } cases[] = {
        {1, 3, {0, 0}, false},   // on another ghost
        {3, 1, {0, 0}, false},   // the other way round
        {7, 2, {0, 0}, false},   // beside its own ghost, not on it
        {9, 6, {0, 0}, false},   //
        {1, 1, {80, 0}, true},   // edges touching
        {1, 1, {81, 0}, false},  // one unit clear
        {5, 5, {0, 54}, true},   // 30 + 24: edges touching
        {5, 5, {0, 55}, false}, {2, 2, {-20, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offering " << c.offering << " at ghost " << c.ghostAt
                                        << " + (" << c.by.x << ", " << c.by.y << ")");
        start();
        const int tapsBefore = taps();
        const eng::Vec2 to = ghostAt(c.ghostAt) + c.by;
        carry(c.offering, to);
        EXPECT_EQ(taps(), tapsBefore + 1);
        EXPECT_EQ(view->isDragging(), !c.places);
        EXPECT_EQ(view->getPlaced(), c.places ? 1 : 0);
        for (int k = 1; k <= ArtiView::kOfferings; ++k)  // only the carried one's hint shows
            EXPECT_EQ(view->ghost(k)->getOpacity(), k == c.offering ? 150 : 0) << k;
        // Placed: the glide and the ghost's wait count from the move's frame; let go: from the
        // lift's frame.
        game().up(to);
        game().wait(c.places ? 0.3 - 3 * kFrame : 0.3 - 2 * kFrame);
        EXPECT_EQ(view->ghost(c.offering)->getOpacity(), 150);
        EXPECT_NE(view->offering(c.offering)->getPosition(),
                  c.places ? ghostAt(c.offering) : view->homeOf(c.offering));
        game().frames(1);
        EXPECT_EQ(view->ghost(c.offering)->getOpacity(), c.places ? 255 : 0);
        EXPECT_EQ(view->offering(c.offering)->getPosition(),
                  c.places ? ghostAt(c.offering) : view->homeOf(c.offering));
        EXPECT_EQ(view->offering(c.offering)->getScaleX(), c.places ? 0 : 1);
    }
}

TEST_F(ArtiTest, PlacedOfferingVanishesOnItsGhostAndCannotBePickedAgain) {
    start();
    carry(4, ghostAt(4));
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(view->getPlaced(), 1);
    game().move(view->homeOf(4));  // the finger goes on moving: nothing follows it
    game().up(view->homeOf(4));
    game().wait(0.3);
    EXPECT_EQ(view->offering(4)->getPosition(), ghostAt(4));
    EXPECT_EQ(view->offering(4)->getScaleX(), 0);
    EXPECT_EQ(view->ghost(4)->getOpacity(), 255);

    game().down(ghostAt(4));
    EXPECT_FALSE(view->isDragging());
    game().up(ghostAt(4));
    game().down(view->homeOf(4));
    EXPECT_FALSE(view->isDragging());
    game().up(view->homeOf(4));
    EXPECT_EQ(taps(), 1);
    EXPECT_EQ(view->getPlaced(), 1);
}

// During its 0.3 s glide onto the ghost a placed offering is still at scale 1, but it is placed:
// a touch on it takes nothing, it still vanishes there, and it is counted once.
TEST_F(ArtiTest, PlacedOfferingCannotBeTakenAgainDuringItsGlideOntoTheGhost) {
    start();
    carry(1, ghostAt(1) + eng::Vec2{60, 0});  // placed with the edges overlapping
    ASSERT_EQ(view->getPlaced(), 1);
    game().up(ghostAt(1));
    game().wait(0.1);
    const eng::Vec2 midway = view->offering(1)->getPosition();
    ASSERT_NE(midway, ghostAt(1));
    ASSERT_EQ(view->offering(1)->getScaleX(), 1);
    game().down(midway);
    EXPECT_FALSE(view->isDragging());
    game().move(ghostAt(1));
    game().up(ghostAt(1));
    EXPECT_EQ(taps(), 1);
    EXPECT_EQ(view->getPlaced(), 1);
    game().wait(0.3);
    EXPECT_EQ(view->offering(1)->getScaleX(), 0);
    EXPECT_EQ(view->ghost(1)->getOpacity(), 255);
}

// Caught again while it flies home, an offering follows the finger, and the clearing of its hint
// that was still pending does not hide the hint while it is carried.
TEST_F(ArtiTest, OfferingCaughtOnItsWayHomeFollowsTheFingerAndKeepsItsHint) {
    start();
    carry(6, {600, 600});
    game().up({600, 600});
    game().wait(0.1);
    const eng::Vec2 midway = view->offering(6)->getPosition();
    ASSERT_NE(midway, view->homeOf(6));
    game().down(midway);
    ASSERT_TRUE(view->isDragging());
    game().move({500, 600});
    game().wait(0.5);
    EXPECT_EQ(view->offering(6)->getPosition(), (eng::Vec2{500, 600}));
    EXPECT_EQ(view->ghost(6)->getOpacity(), 150);
    game().move(ghostAt(6));
    EXPECT_EQ(view->getPlaced(), 1);
}

// After the ninth placement: 0.4 s with the popup still up (the thali cannot be taken), a 0.3 s
// shrink, startAnim at 0.7 s (song, four endless animations), the level burst 0.3 s later, and
// the settings panel unfolding with its level button pulsing 5 s into the song.
TEST_F(ArtiTest, NinthPlacementShrinksThePopupAndStartsTheAartiOnTime) {
    start();
    for (int k = 1; k < ArtiView::kOfferings; ++k) place(k);
    // The ninth placement, in frame 0: the popup's actions count from it, the startAnim timer
    // from frame 1.
    carry(9, ghostAt(9));
    ASSERT_EQ(view->getPlaced(), 9);

    game().frames(22);
    game().down(kOnThali);  // frame 23, the last at scale 1: the thali cannot be taken yet
    EXPECT_TRUE(view->isPopupUp());
    EXPECT_FALSE(view->isDragging());
    game().up(kOnThali);  // frame 24: the shrink is under way
    EXPECT_FALSE(view->isPopupUp());
    EXPECT_GT(view->popupLayer()->getScaleX(), 0);

    game().frames(17);  // frame 41: the popup is gone
    EXPECT_EQ(view->popupLayer()->getScaleX(), 0);
    EXPECT_EQ(game().audio().music().name, "");
    EXPECT_EQ(view->part(Part::Bell)->getNumberOfRunningActions(), 0);
    game().frames(1);  // frame 42 = 0.7 s: startAnim
    const std::string song = game().audio().music().name;
    EXPECT_TRUE(song.starts_with("bhajanSnd")) << song;
    EXPECT_TRUE(game().audio().music().loop);
    for (Part p : {Part::DrumStick, Part::Bell, Part::MouseTail, Part::MouseHand})
        EXPECT_EQ(view->part(p)->getNumberOfRunningActions(), 1) << size_t(p);
    EXPECT_EQ(levelBursts(), 0);
    game().frames(1);  // the loops show their first frames
    EXPECT_EQ(view->part(Part::Bell)->getPictureName(), "AV_Bell2.png");
    EXPECT_EQ(view->part(Part::DrumStick)->getPictureName(), "AV_DrumStick2.png");
    EXPECT_EQ(view->part(Part::MouseTail)->getPictureName(), "AV_MouseTail1.png");
    EXPECT_EQ(view->part(Part::MouseHand)->getPictureName(), "AV_MouseHand2.png");

    game().frames(16);  // 0.3 s after startAnim, minus one frame
    EXPECT_EQ(levelBursts(), 0);
    game().frames(1);
    ASSERT_EQ(levelBursts(), 1);
    EXPECT_EQ(view->getParticle()->getChildren()[0]->getPosition(),
              view->background()->getPosition());
    EXPECT_EQ(view->part(Part::DrumStick)->getPictureName(), "AV_DrumStick1.png");
    EXPECT_EQ(view->part(Part::MouseTail)->getPictureName(), "AV_MouseTail2.png");
    EXPECT_EQ(view->part(Part::Bell)->getPictureName(), "AV_Bell2.png");
    game().wait(0.2);
    EXPECT_EQ(view->part(Part::Bell)->getPictureName(), "AV_Bell1.png");

    setting_penal* panel = view->getSettingPanel();
    eng::Sprite* level = panel->rowButton(3);
    game().wait(5.0 - 0.5 - kFrame);  // 5 s after startAnim, minus one frame
    EXPECT_EQ(level->getTag(), setting_penal::kTagIdle);
    EXPECT_EQ(level->getNumberOfRunningActions(), 0);
    game().frames(1);
    EXPECT_EQ(level->getTag(), setting_penal::kTagActive);
    EXPECT_EQ(level->getNumberOfRunningActions(), 2);  // the unfolding and the pulse
    game().wait(0.5);
    EXPECT_EQ(level->getPositionX(), 230);
    EXPECT_EQ(level->getNumberOfRunningActions(), 1);
    EXPECT_EQ(game().audio().music().name, song);  // one song, looping, no second start
    EXPECT_EQ(game().audio().musicStarts(song), 1);
}

// The song is the engine generator's draw from 1 to 5, made when the aarti starts.
TEST_F(ArtiTest, SongIsDrawnFromOneToFiveByTheEngineGenerator) {
    std::set<std::string> heard;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        start();
        eng::random::seed(seed);
        const int expected = eng::random::intInRange(1, 5);
        eng::random::seed(seed);
        view->startAnim();
        const std::string song = game().audio().music().name;
        EXPECT_EQ(song, "bhajanSnd" + std::to_string(expected) + ".mp3");
        heard.insert(song);
    }
    EXPECT_EQ(heard.size(), 5u);
}

TEST_F(ArtiTest, SongIsDrawnAnewEachTimeTheAartiStarts) {
    std::set<std::string> songs;
    for (int visit = 1; visit <= 8; ++visit) {
        start();
        placeAll();
        game().wait(1);
        songs.insert(game().audio().music().name);
    }
    EXPECT_GT(songs.size(), 1u);
}

// In the aarti the lamp thali follows the finger 90 units above it and glides home in 0.3 s.
TEST_F(ArtiTest, LampThaliFollowsTheFingerRaisedAndGlidesBack) {
    start();
    placeAll();
    game().wait(1);
    eng::Sprite* thali = view->aartiThali();
    game().down(kOnThali);
    ASSERT_TRUE(view->isDragging());
    game().move({400, 300});
    EXPECT_EQ(thali->getPosition(), (eng::Vec2{400, 390}));
    game().move({700, 250});
    EXPECT_EQ(thali->getPosition(), (eng::Vec2{700, 340}));
    game().up({700, 250});  // the glide counts from this frame
    EXPECT_FALSE(view->isDragging());
    game().wait(0.3 - 2 * kFrame);
    EXPECT_NE(thali->getPosition(), (eng::Vec2{532, 110}));
    game().frames(1);
    EXPECT_EQ(thali->getPosition(), (eng::Vec2{532, 110}));

    // A touch beside it takes nothing.
    game().down({60, 400});
    EXPECT_FALSE(view->isDragging());
    game().move({300, 300});
    game().up({300, 300});
    EXPECT_EQ(thali->getPosition(), (eng::Vec2{532, 110}));
}

// With the exit popup up, new touches are ignored, but a drag under way goes on until the lift.
TEST_F(ArtiTest, ExitPopupBlocksNewTouchesButNotADragUnderWay) {
    start();
    carry(2, {600, 600});
    game().back();
    ASSERT_NE(exitPopup(), nullptr);
    game().move(ghostAt(2));
    EXPECT_EQ(view->getPlaced(), 1);
    game().up(ghostAt(2));

    game().down(view->homeOf(1));
    EXPECT_FALSE(view->isDragging());
    game().up(view->homeOf(1));
    EXPECT_EQ(taps(), 1);
}

// The back key in the 0.7 s before startAnim holds it (the popup still shrinks away); "no"
// hands back the time that was left, and the aarti starts then.
TEST_F(ArtiTest, BackKeyBeforeStartAnimHoldsItAndNoResumesIt) {
    start();
    for (int k = 1; k < ArtiView::kOfferings; ++k) place(k);
    carry(9, ghostAt(9));
    game().up(ghostAt(9));
    game().wait(0.2 - kFrame);  // 0.2 s of the 0.7 s have run
    game().back();              // held here: 0.5 s left
    ASSERT_NE(exitPopup(), nullptr);
    EXPECT_TRUE(eng::Scheduler::get().isHolding(view));
    game().wait(10);
    EXPECT_EQ(view->popupLayer()->getScaleX(), 0);
    EXPECT_EQ(game().audio().music().name, "");
    EXPECT_EQ(view->part(Part::Bell)->getNumberOfRunningActions(), 0);

    game().tap(exitPopup()->noButton());  // the up hands the time back and counts one frame
    EXPECT_EQ(exitPopup(), nullptr);
    EXPECT_FALSE(eng::Scheduler::get().isHolding(view));
    game().wait(0.5 - 2 * kFrame);
    EXPECT_EQ(game().audio().music().name, "");
    game().frames(1);
    game().frames(1);
    EXPECT_TRUE(game().audio().music().name.starts_with("bhajanSnd"));
    EXPECT_EQ(view->part(Part::Bell)->getNumberOfRunningActions(), 1);
    game().wait(5.3);
    EXPECT_EQ(view->getSettingPanel()->rowButton(3)->getTag(), setting_penal::kTagActive);
}

// A drag under way when the back key opens the exit popup may place the ninth offering under it;
// the aarti then starts 0.7 s after that placement, under the popup (only what was pending when
// the popup opened waits for "no").
TEST_F(ArtiTest, NinthOfferingPlacedUnderTheExitPopupStartsTheAartiOnTime) {
    start();
    for (int k = 1; k < ArtiView::kOfferings; ++k) place(k);
    carry(9, view->homeOf(9) + eng::Vec2{5, 5});
    game().back();
    ASSERT_NE(exitPopup(), nullptr);
    game().move(ghostAt(9));
    ASSERT_EQ(view->getPlaced(), ArtiView::kOfferings);
    game().up(ghostAt(9));
    game().wait(0.7 - 2 * kFrame);
    EXPECT_EQ(game().audio().music().name, "");
    game().frames(1);
    EXPECT_TRUE(game().audio().music().name.starts_with("bhajanSnd"));
    EXPECT_EQ(view->part(Part::Bell)->getNumberOfRunningActions(), 1);
    EXPECT_NE(exitPopup(), nullptr);
    EXPECT_TRUE(isExitShow);
}

}  // namespace
