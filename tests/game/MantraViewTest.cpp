// Level 7, the mantra book: the closed book and its chant, opening at page 1, the page turns
// forward and back with their animations and the new page set at 0.4 s, arrows ignored during a
// turn and dimmed at the ends so the page never leaves 1 to 11, and the back key pausing the
// scene until the exit popup's "no" with the chant going on.
#include <gtest/gtest.h>

#include <string>

#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "MantraView.h"
#include "engine/Scheduler.h"

namespace {

using Part = MantraView::Part;

std::string pagePicture(int page) {
    return "MantraView_Page" + std::to_string(page) + ".png";
}

class MantraTest : public GameTest {
  protected:
    MantraView* start() {
        options.launch = false;
        EXPECT_TRUE(game().startLevel(7));
        view = game().layer<MantraView>();
        return view;
    }
    MantraView* startOpen() {
        start();
        game().tap(view->part(Part::ClosedBook));
        return view;
    }

    eng::Sprite* part(Part p) const { return view->part(p); }
    int clicks() { return game().audio().effectStarts("Button_Click.mp3"); }
    // Taps an arrow and lets its page turn end.
    void turn(Part arrow) {
        game().tap(part(arrow));
        game().wait(0.5);
    }
    ExitPopoupView* exitPopup() const {
        for (eng::Node* child : view->getSettingPanel()->getChildren())
            if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
        return nullptr;
    }

    MantraView* view = nullptr;
};

TEST_F(MantraTest, SceneOpensOnTheClosedBookWithTheChantPlayingSoftly) {
    ASSERT_NE(start(), nullptr);
    EXPECT_TRUE(IsShown(part(Part::ClosedBook)));
    for (Part p : {Part::OpenBook, Part::Page, Part::PrevArrow, Part::NextArrow, Part::PageAnim})
        EXPECT_FALSE(part(p)->isVisible()) << size_t(p);
    EXPECT_EQ(part(Part::PrevArrow)->getOpacity(), 150);
    EXPECT_TRUE(part(Part::PrevArrow)->isFlippedX());
    EXPECT_FLOAT_EQ(part(Part::NextArrow)->getScaleX(), 0.7f);
    const auto& music = game().audio().music();
    EXPECT_EQ(music.name, "Vakratunda-Mahakaya.mp3");
    EXPECT_TRUE(music.loop);
    EXPECT_FLOAT_EQ(music.volume, 0.2f);
    EXPECT_EQ(view->getPage(), 1);
}

TEST_F(MantraTest, ArrowsDoNothingBeforeTheBookIsOpened) {
    start();
    game().tap(part(Part::NextArrow));
    game().tap(part(Part::PrevArrow));
    EXPECT_EQ(clicks(), 0);
    EXPECT_EQ(view->getPage(), 1);
    EXPECT_EQ(part(Part::PageAnim)->getNumberOfRunningActions(), 0);
    EXPECT_TRUE(part(Part::ClosedBook)->isVisible());
}

TEST_F(MantraTest, TapOnTheClosedBookOpensItAtPageOne) {
    startOpen();
    EXPECT_EQ(clicks(), 1);
    EXPECT_FALSE(part(Part::ClosedBook)->isVisible());
    for (Part p : {Part::OpenBook, Part::Page, Part::PrevArrow, Part::NextArrow})
        EXPECT_TRUE(IsShown(part(p))) << size_t(p);
    EXPECT_EQ(part(Part::Page)->getPictureName(), pagePicture(1));
    EXPECT_EQ(part(Part::PrevArrow)->getOpacity(), 150);
    EXPECT_EQ(part(Part::NextArrow)->getOpacity(), 255);
    // The book stays open: the closed book's place no longer answers.
    game().tap({593, 344});
    EXPECT_EQ(clicks(), 1);
    EXPECT_TRUE(part(Part::OpenBook)->isVisible());
}

// A turn: the animation shows its five frames 0.1 s apart (backwards for the previous arrow) and
// hides at 0.5 s; the page picture changes at 0.4 s, under the animation.
TEST_F(MantraTest, PageTurnsAnimateAndSetTheNewPageAtFourTenths) {
    struct Case {
        Part arrow;
        int firstFrame, lastFrame;
        int page;
    } cases[] = {
        {Part::NextArrow, 1, 5, 2},
        {Part::PrevArrow, 5, 1, 1},
    };
    startOpen();
    eng::Sprite* anim = part(Part::PageAnim);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        game().down(GameDriver::center(part(c.arrow)));  // the turn starts in this frame
        EXPECT_EQ(view->getPage(), c.page);
        game().up(GameDriver::center(part(c.arrow)));
        EXPECT_TRUE(anim->isVisible());
        EXPECT_EQ(anim->getPictureName(),
                  "MantraView_PageAnim" + std::to_string(c.firstFrame) + ".png");
        game().wait(0.4 - 3.0 / 60);  // the turn counts from the down's frame
        EXPECT_EQ(part(Part::Page)->getPictureName(), pagePicture(c.page == 2 ? 1 : 2));
        game().frames(1);
        EXPECT_EQ(part(Part::Page)->getPictureName(), pagePicture(c.page));
        EXPECT_EQ(anim->getPictureName(),
                  "MantraView_PageAnim" + std::to_string(c.lastFrame) + ".png");
        game().wait(0.1 - 1.0 / 60);
        EXPECT_TRUE(anim->isVisible());
        game().frames(1);
        EXPECT_FALSE(anim->isVisible());
        EXPECT_EQ(anim->getNumberOfRunningActions(), 0);
    }
    EXPECT_EQ(part(Part::PrevArrow)->getOpacity(), 150);
    EXPECT_EQ(part(Part::NextArrow)->getOpacity(), 255);
}

// While a turn animates (0.5 s) both arrows are ignored: pages turn one at a time.
TEST_F(MantraTest, ArrowsDuringAPageTurnAreIgnored) {
    startOpen();
    turn(Part::NextArrow);  // page 2: both arrows usable
    const int before = clicks();
    game().tap(part(Part::NextArrow));  // the turn to page 3
    for (Part arrow : {Part::NextArrow, Part::PrevArrow, Part::NextArrow}) {
        game().tap(part(arrow));
        EXPECT_EQ(view->getPage(), 3);
    }
    EXPECT_EQ(clicks(), before + 1);
    game().wait(0.5 - 9.0 / 60);        // two frames per tap so far
    game().tap(part(Part::PrevArrow));  // the turn's last frame
    EXPECT_EQ(view->getPage(), 3);
    game().wait(0.1);
    EXPECT_EQ(part(Part::Page)->getPictureName(), pagePicture(3));
    game().tap(part(Part::PrevArrow));
    EXPECT_EQ(view->getPage(), 2);
    EXPECT_EQ(clicks(), before + 2);
}

// Forward to page 11 and back to page 1: each end dims its arrow, which then does nothing.
TEST_F(MantraTest, PagesStayWithinOneToEleven) {
    startOpen();
    struct Leg {
        Part arrow;
        int step;
        int end;
        Part dimmedAtEnd;
    } legs[] = {
        {Part::NextArrow, +1, MantraView::kPages, Part::NextArrow},
        {Part::PrevArrow, -1, 1, Part::PrevArrow},
    };
    for (const Leg& leg : legs) {
        SCOPED_TRACE(leg.end);
        while (view->getPage() != leg.end) {
            const int next = view->getPage() + leg.step;
            turn(leg.arrow);
            ASSERT_EQ(view->getPage(), next);
            EXPECT_EQ(part(Part::Page)->getPictureName(), pagePicture(next));
            EXPECT_EQ(part(leg.arrow)->getOpacity(), next == leg.end ? 150 : 255);
        }
        const int before = clicks();
        for (int i = 0; i < 3; ++i) turn(leg.arrow);
        EXPECT_EQ(view->getPage(), leg.end);
        EXPECT_EQ(clicks(), before);
        EXPECT_EQ(part(Part::PageAnim)->getNumberOfRunningActions(), 0);
        EXPECT_EQ(part(Part::Page)->getPictureName(), pagePicture(leg.end));
        EXPECT_EQ(part(leg.dimmedAtEnd)->getOpacity(), 150);
    }
    EXPECT_EQ(part(Part::NextArrow)->getOpacity(), 255);
}

// The back key stops the effects and pauses the scene (the chant plays on); under the popup the
// arrows do nothing. "No" resumes the scene, and the book goes on where it was.
TEST_F(MantraTest, BackKeyPausesTheSceneAndNoResumesIt) {
    startOpen();
    turn(Part::NextArrow);
    game().back();
    ASSERT_NE(exitPopup(), nullptr);
    EXPECT_TRUE(eng::Scheduler::get().isHolding(view));
    EXPECT_EQ(game().audio().music().name, "Vakratunda-Mahakaya.mp3");
    EXPECT_FALSE(game().audio().music().paused);
    const int before = clicks();
    game().tap(part(Part::NextArrow));
    EXPECT_EQ(view->getPage(), 2);
    EXPECT_EQ(clicks(), before);

    game().tap(exitPopup()->noButton());
    EXPECT_EQ(exitPopup(), nullptr);
    EXPECT_FALSE(eng::Scheduler::get().isHolding(view));
    turn(Part::NextArrow);
    EXPECT_EQ(view->getPage(), 3);
    EXPECT_EQ(part(Part::Page)->getPictureName(), pagePicture(3));
    EXPECT_EQ(game().audio().music().name, "Vakratunda-Mahakaya.mp3");
}

// The chant plays at 0.2; music started by any later scene plays at full volume again.
TEST_F(MantraTest, MusicAfterTheMantraBookPlaysAtFullVolume) {
    start();
    EXPECT_FLOAT_EQ(game().audio().music().volume, 0.2f);
    game().back();
    game().tap(exitPopup()->yesButton());
    game().wait(0.5);
    ASSERT_EQ(game().sceneName(), "LevelScreen");
    ASSERT_TRUE(game().startLevel(8));  // the bhajan player's first song comes after 0.5 s
    game().wait(0.6);
    EXPECT_EQ(game().audio().music().name, "bhajanSnd2.mp3");
    EXPECT_FLOAT_EQ(game().audio().music().volume, 1.0f);
}

}  // namespace
