// Level 8, the bhajan player: the two pages of song buttons and their titles, the auto-play
// chain and its fixed waits, song buttons breaking the chain, the toggle restarting it, hidden
// buttons that cannot be hit, the hidden corner more-apps button, and the back key holding the
// first auto-play start until the popup's "no".
#include <gtest/gtest.h>

#include <string>

#include "BhajanView.h"
#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "engine/ParticleSystem.h"

namespace {

class BhajanTest : public GameTest {
  protected:
    BhajanView* start() {
        options.launch = false;
        EXPECT_TRUE(game().startLevel(8));
        view = game().layer<BhajanView>();
        return view;
    }
    int starts(int song) { return game().audio().musicStarts(bhajan::songFile(song)); }
    int allStarts() {
        int n = 0;
        for (int i = 1; i <= BhajanView::kSongs; ++i) n += starts(i);
        return n;
    }
    const std::string& music() { return game().audio().music().name; }
    int clicks() { return game().audio().effectStarts("Button_Click.mp3"); }
    float wait(int song) { return bhajan::kSongs[size_t(song - 1)].wait; }
    // Lets the first auto-play start (song 2) happen.
    void waitForFirstSong() {
        game().wait(bhajan::kFirstAutoPlay);
        ASSERT_EQ(music(), bhajan::songFile(2));
    }
    void tapSong(int i) { game().tap(GameDriver::center(view->songButton(i))); }
    ExitPopoupView* popup() const {
        for (eng::Node* child : view->getSettingPanel()->getChildren())
            if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
        return nullptr;
    }

    BhajanView* view = nullptr;
};

TEST_F(BhajanTest, SceneOpensOnPageOneWithTitledButtonsAndAutoPlayOn) {
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(view->getPage(), 1);
    for (int i = 1; i <= BhajanView::kSongs; ++i) {
        SCOPED_TRACE(i);
        eng::Sprite* button = view->songButton(i);
        EXPECT_EQ(button->getScaleX(), i <= 3 ? 1 : 0);
        EXPECT_EQ(button->getScaleY(), i <= 3 ? 1 : 0);
        eng::Label* label = view->songLabel(i);
        EXPECT_EQ(label->getParent(), button);
        EXPECT_EQ(label->getString(), bhajan::kSongs[size_t(i - 1)].title);
        EXPECT_EQ(label->getFontFile(), "plantc.ttf");
        EXPECT_EQ(label->getFontSize(), 28);
        EXPECT_EQ(label->getScaleX(), i == 4 ? 0.7f : 1.0f);
        EXPECT_EQ(label->getPosition().x, button->getContentSize().width / 2);
        EXPECT_EQ(label->getPosition().y, button->getContentSize().height / 2);
    }
    EXPECT_EQ(view->previousArrow()->getOpacity(), 150);
    EXPECT_EQ(view->nextArrowButton()->getOpacity(), 255);
    EXPECT_TRUE(view->nextArrowButton()->isFlippedX());
    EXPECT_EQ(view->autoPlayToggle()->getPictureName(), "BhajanView_Btn2.png");
    EXPECT_TRUE(view->isAutoPlayOn());
    EXPECT_EQ(view->getCurrentSong(), 1);

    int starFields = 0;
    for (eng::Node* child : view->getChildren())
        if (auto* stars = dynamic_cast<eng::ParticleSystem*>(child)) {
            ++starFields;
            EXPECT_EQ(stars->getScaleX(), 2);
            EXPECT_EQ(stars->getPosition(), (eng::Vec2{512, 384}));
        }
    EXPECT_EQ(starFields, 3);
    EXPECT_EQ(allStarts(), 0);
}

// The corner button of the panel has scale 0 here; a tap on its place only reaches the toggle.
TEST_F(BhajanTest, CornerMoreAppsButtonIsHiddenAndCannotBeHit) {
    start();
    EXPECT_EQ(view->getSettingPanel()->cornerMoreButton()->getScaleX(), 0);
    EXPECT_FALSE(GameDriver::shown(view->getSettingPanel()->cornerMoreButton()));
    game().tap({970, 620});
    game().wait(1);
    EXPECT_EQ(game().host().count("showMore"), 0);
    EXPECT_EQ(game().audio().effectStarts("buttons.mp3"), 0);
    EXPECT_FALSE(view->isAutoPlayOn());  // the toggle took it
}

// The first start comes 0.5 s after building, with song 2; every next one comes after the
// current song's fixed wait, whether the track is over by then (the placeholders last 30 s) or
// not. Each song plays once, not looping.
TEST_F(BhajanTest, AutoPlayAdvancesAfterEachSongsFixedWait) {
    start();  // the scene's first frame has passed
    game().wait(bhajan::kFirstAutoPlay - 2.0 / 60);
    EXPECT_EQ(allStarts(), 0);
    game().frames(1);
    EXPECT_EQ(music(), bhajan::songFile(2));
    EXPECT_FALSE(game().audio().music().loop);

    const int order[] = {2, 3, 4, 5, 1, 2};
    for (size_t k = 0; k + 1 < std::size(order); ++k) {
        const int now = order[k], next = order[k + 1];
        SCOPED_TRACE(now);
        EXPECT_EQ(view->getCurrentSong(), now);
        EXPECT_EQ(view->getAutoPlayWait(), wait(now));
        const int before = starts(next);
        game().wait(wait(now) - 1.0 / 60);
        EXPECT_EQ(starts(next), before);
        EXPECT_EQ(music(), bhajan::songFile(now));
        game().frames(1);
        EXPECT_EQ(starts(next), before + 1);
        EXPECT_EQ(music(), bhajan::songFile(next));
        EXPECT_FALSE(game().audio().music().loop);
    }
    EXPECT_EQ(view->backgroundSprite()->getNumberOfRunningActions(), 1);
}

// A song button plays its song once and stops the chain (also the still pending first start);
// the toggle keeps showing "on" and the player stays silent afterwards.
TEST_F(BhajanTest, SongButtonBreaksTheChainAndPlaysItsSongOnce) {
    struct Case {
        double tapAt;  // seconds after building
        int song;
    } cases[] = {{0.2, 1}, {0.2 + wait(2), 3}, {5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tapAt);
        start();
        game().wait(c.tapAt);
        const int before = allStarts(), clicked = clicks();
        tapSong(c.song);
        EXPECT_EQ(clicks(), clicked + 1);
        EXPECT_EQ(music(), bhajan::songFile(c.song));
        EXPECT_EQ(allStarts(), before + 1);
        EXPECT_EQ(view->getCurrentSong(), c.song);
        EXPECT_TRUE(view->isAutoPlayOn());
        EXPECT_EQ(view->autoPlayToggle()->getPictureName(), "BhajanView_Btn2.png");
        EXPECT_EQ(view->backgroundSprite()->getNumberOfRunningActions(), 0);
        game().wait(400);
        EXPECT_EQ(allStarts(), before + 1);
    }
}

// After a song button, one toggle tap switches off (nothing starts), the next switches on and
// the song after the current one starts at once; the chain then runs from there.
TEST_F(BhajanTest, ToggleRestartsTheChainFromTheSongAfterTheCurrentOne) {
    start();
    waitForFirstSong();
    tapSong(3);
    game().tap(view->autoPlayToggle());
    EXPECT_FALSE(view->isAutoPlayOn());
    EXPECT_EQ(view->autoPlayToggle()->getPictureName(), "BhajanView_Btn1.png");
    EXPECT_EQ(view->autoPlayToggle()->getOpacity(), 250);
    EXPECT_EQ(music(), bhajan::songFile(3));  // plays on
    EXPECT_EQ(starts(4), 0);

    game().tap(view->autoPlayToggle());
    EXPECT_TRUE(view->isAutoPlayOn());
    EXPECT_EQ(view->autoPlayToggle()->getPictureName(), "BhajanView_Btn2.png");
    EXPECT_EQ(view->autoPlayToggle()->getOpacity(), 255);
    EXPECT_EQ(music(), bhajan::songFile(4));
    EXPECT_EQ(clicks(), 3);
    game().wait(wait(4) - 3.0 / 60);  // both frames of the tap count
    EXPECT_EQ(starts(5), 0);
    game().frames(1);
    EXPECT_EQ(music(), bhajan::songFile(5));
}

// Switching off with the chain running stops it; the song that is playing plays on. Switching
// off before the first start cancels that start.
TEST_F(BhajanTest, ToggleOffStopsTheChainAndThePendingFirstStart) {
    for (double at : {0.1, 2.0}) {
        SCOPED_TRACE(at);
        start();
        game().wait(at);
        const int before = allStarts();
        game().tap(view->autoPlayToggle());
        EXPECT_FALSE(view->isAutoPlayOn());
        game().wait(wait(2) + 10);
        EXPECT_EQ(allStarts(), before);
        EXPECT_EQ(view->backgroundSprite()->getNumberOfRunningActions(), 0);
    }
}

// On page 2, buttons 1 to 3 have scale 0 and the same places reach buttons 4 and 5 only; the
// third place reaches nothing. Back on page 1, buttons 4 and 5 are out of reach.
TEST_F(BhajanTest, ButtonsOfTheHiddenPageAreNeverHit) {
    start();
    waitForFirstSong();
    const eng::Vec2 places[] = {{207, 49}, {509, 49}, {813, 49}};

    game().tap(view->nextArrowButton());
    EXPECT_EQ(view->getPage(), 2);
    EXPECT_EQ(view->nextArrowButton()->getOpacity(), 150);
    EXPECT_EQ(view->previousArrow()->getOpacity(), 255);
    for (int i = 1; i <= BhajanView::kSongs; ++i)
        EXPECT_EQ(GameDriver::shown(view->songButton(i)), i >= 4) << i;
    const int page2[] = {4, 5, 0};
    for (size_t k = 0; k < 3; ++k) {
        const int before = allStarts();
        game().tap(places[k]);
        EXPECT_EQ(allStarts(), before + (page2[k] ? 1 : 0)) << k;
        if (page2[k]) {
            EXPECT_EQ(view->getCurrentSong(), page2[k]);
        }
    }

    game().wait(0.5);  // the arrow's pulse is over
    game().tap(view->previousArrow());
    EXPECT_EQ(view->getPage(), 1);
    for (int i = 1; i <= BhajanView::kSongs; ++i)
        EXPECT_EQ(GameDriver::shown(view->songButton(i)), i <= 3) << i;
    for (int song = 1; song <= 3; ++song) {
        game().tap(places[song - 1]);
        EXPECT_EQ(view->getCurrentSong(), song);
    }
}

// A button still pulsing when its page is turned away stays hidden: its pulse does not bring it
// back over the button that shares its place.
TEST_F(BhajanTest, PulsingButtonStaysHiddenWhenThePageTurns) {
    start();
    tapSong(1);
    game().tap(view->nextArrowButton());
    game().wait(1);
    EXPECT_EQ(view->songButton(1)->getScaleX(), 0);
    game().tap({207, 49});
    EXPECT_EQ(view->getCurrentSong(), 4);

    game().tap(view->previousArrow());
    game().tap({207, 49});  // song 1 again, on page 1
    game().tap(view->nextArrowButton());
    game().wait(1);
    game().tap(view->previousArrow());
    game().wait(1);
    EXPECT_EQ(view->songButton(4)->getScaleX(), 0);
    EXPECT_EQ(view->songButton(1)->getScaleX(), 1);
}

// The dimmed arrow does nothing; an arrow in its own pulse does nothing either.
TEST_F(BhajanTest, DimmedOrPulsingArrowIgnoresTaps) {
    start();
    game().tap(view->previousArrow());  // dimmed on page 1
    EXPECT_EQ(clicks(), 0);
    EXPECT_EQ(view->getPage(), 1);

    game().tap(view->nextArrowButton());
    EXPECT_EQ(clicks(), 1);
    game().tap(view->nextArrowButton());  // now dimmed and pulsing
    EXPECT_EQ(clicks(), 1);
    EXPECT_EQ(view->getPage(), 2);
    game().wait(0.5);
    EXPECT_EQ(view->nextArrowButton()->getNumberOfRunningActions(), 0);
    EXPECT_EQ(view->nextArrowButton()->getScaleX(), 1);

    game().tap(view->previousArrow());
    EXPECT_EQ(clicks(), 2);
    EXPECT_EQ(view->getPage(), 1);

    // To page 2 and straight back: next is opaque again but still in its own pulse.
    game().wait(0.5);
    game().tap(view->nextArrowButton());
    game().tap(view->previousArrow());
    EXPECT_EQ(clicks(), 4);
    ASSERT_EQ(view->nextArrowButton()->getOpacity(), 255);
    ASSERT_GT(view->nextArrowButton()->getNumberOfRunningActions(), 0);
    game().tap(view->nextArrowButton());
    EXPECT_EQ(clicks(), 4);
    EXPECT_EQ(view->getPage(), 1);
}

// The back key holds the first auto-play start while the popup shows; "no" hands the time back.
// The music of a chain already running goes on under the popup, and taps on the scene are
// ignored while it shows.
TEST_F(BhajanTest, BackKeyHoldsTheFirstStartUntilNo) {
    start();
    game().wait(0.2);
    game().back();
    ASSERT_NE(popup(), nullptr);
    game().wait(5);
    EXPECT_EQ(allStarts(), 0);
    tapSong(1);
    EXPECT_EQ(allStarts(), 0);
    EXPECT_TRUE(view->isAutoPlayOn());

    game().tap(popup()->noButton());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(isExitShow);
    // About 0.3 s were left (the tap on "no" took a frame or two of them).
    game().wait(0.2);
    EXPECT_EQ(allStarts(), 0);
    game().wait(0.15);
    EXPECT_EQ(music(), bhajan::songFile(2));
}

TEST_F(BhajanTest, BackKeyLeavesARunningChainAndItsMusicAlone) {
    start();
    waitForFirstSong();
    game().back();
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(music(), bhajan::songFile(2));
    game().wait(wait(2));
    EXPECT_EQ(music(), bhajan::songFile(3));
    game().tap(popup()->noButton());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(view->getCurrentSong(), 3);
}

}  // namespace
