// An activity the child has left: after the exit popup's "yes" the scene fades out for 0.3 s
// while the level map already runs, and its deferred steps that fall due in that fade do
// nothing. One row per kind of step: a timer that starts a song, an action step that starts the
// next song, a panel timer that calls the host, and an input pause that would switch input on in
// the middle of the fade.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "ArtiView.h"
#include "BhajanView.h"
#include "DecorationTest.h"
#include "ExitPopoupView.h"
#include "GameTest.h"
#include "TempleInside.h"
#include "setting_penal.h"

namespace {

constexpr int kFadeFrames = 18;  // the 0.3 s fade after "yes"

setting_penal* panelOf(eng::Node* activity) {
    for (eng::Node* child : activity->getChildren())
        if (auto* panel = dynamic_cast<setting_penal*>(child)) return panel;
    return nullptr;
}

ExitPopoupView* popupOf(eng::Node* activity) {
    setting_penal* panel = panelOf(activity);
    if (!panel) return nullptr;
    for (eng::Node* child : panel->getChildren())
        if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
    return nullptr;
}

// The gear unfolds the row (past the panel's first 1.5 s) and its lock runs out.
void unfoldRow(GameDriver& game) {
    game.tap(panelOf(game.sceneLayer())->rowButton(1));
    game.wait(0.9);
}

// The row's level button: the exit popup opens 0.4 s after the finger goes down.
ExitPopoupView* levelButtonPopup(GameDriver& game) {
    eng::Node* activity = game.sceneLayer();
    game.tap(panelOf(activity)->rowButton(3));
    for (int f = 0; f < 30 && !popupOf(activity); ++f) game.frames(1);
    return popupOf(activity);
}

struct LeaveCase {
    const char* name;
    int level;
    // From the scene's start to the frame after "yes" was lifted.
    std::function<void(GameDriver&)> leave;
    // Once the level map runs: nothing of the old scene was heard or changed.
    std::function<void(GameDriver&)> check;
};

void expectSilentMap(GameDriver& game) {
    game.wait(3);
    EXPECT_EQ(game.sceneName(), "LevelScreen");
    EXPECT_EQ(game.audio().music().name, "");
}

const LeaveCase kLeaveCases[] = {
    {.name = "AartiStartsNoSongAfterYes",
     .level = 2,
     .leave =
         [](GameDriver& game) {
             game.wait(1.6);
             unfoldRow(game);
             auto* aarti = game.layer<ArtiView>();
             for (int k = 1; k <= ArtiView::kOfferings; ++k) {
                 game.down(aarti->homeOf(k));
                 game.move(aarti->ghost(k)->getPosition());
                 game.up(aarti->ghost(k)->getPosition());
             }
             ASSERT_EQ(aarti->getPlaced(), ArtiView::kOfferings);  // startAnim in 0.7 s
             ExitPopoupView* popup = levelButtonPopup(game);
             ASSERT_NE(popup, nullptr);
             ASSERT_TRUE(aarti->isScheduled("startAnim"));
             game.tap(popup->yesButton());
             ASSERT_TRUE(aarti->isScheduled("startAnim"));  // falls due in the fade
         },
     .check = expectSilentMap},
    {.name = "BhajanStartsNoNextSongAfterYes",
     .level = 8,
     .leave =
         [](GameDriver& game) {
             game.wait(1.6);
             unfoldRow(game);
             // The first step plays song 2 at 0.5 s; the next falls due 182 s later.
             game.wait(0.5 + bhajan::kSongs[1].wait - 0.6 - 2.5);
             ExitPopoupView* popup = levelButtonPopup(game);
             ASSERT_NE(popup, nullptr);
             game.tap(popup->yesButton());
             ASSERT_EQ(game.audio().musicStarts("bhajanSnd3.mp3"), 0);
         },
     .check =
         [](GameDriver& game) {
             expectSilentMap(game);
             EXPECT_EQ(game.audio().musicStarts("bhajanSnd3.mp3"), 0);
         }},
    {.name = "PanelPreloadsNoInterstitialAfterYes",
     .level = 1,
     .leave =
         [](GameDriver& game) {
             game.wait(0.2);
             game.back();  // the panel's cacheFullAds (1.0 s) is not the activity's to hold
             game.wait(0.55);
             ASSERT_EQ(game.host().count("cacheInterstitial"), 0);
             game.tap(popupOf(game.sceneLayer())->yesButton());
         },
     .check =
         [](GameDriver& game) {
             game.wait(1);
             EXPECT_EQ(game.host().count("cacheInterstitial"), 1);  // the level map's own
         }},
    {.name = "PickPauseSwitchesNoInputOnInTheFade",
     .level = 1,
     .leave =
         [](GameDriver& game) {
             game.wait(1.6);
             auto* temple = game.layer<TempleInside>();
             decorate::choose(game, temple, 1);
             unfoldRow(game);
             game.tap(panelOf(temple)->rowButton(3));  // the popup comes 0.4 s after the down
             game.frames(14);
             game.down(GameDriver::center(temple->subThumb(1)));  // input back in 0.2 s
             game.up(GameDriver::center(temple->subThumb(1)));
             for (int f = 0; f < 30 && !popupOf(temple); ++f) game.frames(1);
             ASSERT_NE(popupOf(temple), nullptr);
             ASSERT_TRUE(temple->isScheduled("TouchOn"));
             game.tap(popupOf(temple)->yesButton());
             ASSERT_TRUE(temple->isScheduled("TouchOn"));  // falls due in the fade
         },
     .check =
         [](GameDriver& game) {
             for (int f = 1; f < kFadeFrames - 1; ++f) {
                 EXPECT_FALSE(game.inputOn()) << "frame " << f << " of the fade";
                 game.frames(1);
             }
             game.wait(0.1);
             EXPECT_TRUE(game.inputOn());
             EXPECT_EQ(game.sceneName(), "LevelScreen");
         }},
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class LeavingTest : public GameTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingTest, StepsFallingDueInTheFadeAfterYesDoNothing) {
    const LeaveCase& c = GetParam();
    options.launch = false;
    ASSERT_TRUE(game().startLevel(c.level));
    c.leave(game());
    if (HasFatalFailure()) return;
    c.check(game());
}

INSTANTIATE_TEST_SUITE_P(Steps, LeavingTest, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
