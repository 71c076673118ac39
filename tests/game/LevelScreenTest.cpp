// The level map: fly-over, dragging, the tap rule and hit order, locks and the video popup, the
// reward poll, ads and the ways out.
#include <algorithm>
#include <vector>

#include "GameGlobals.h"
#include "GameTest.h"
#include "LevelRoutes.h"
#include "LevelScreen.h"
#include "engine/KeyValueStore.h"

namespace {

// The levels that carry a lock sprite. For the others lock() returns null, so loops that call
// lockShown() run over this list and not over 1 to 10.
constexpr int kEvenLevels[] = {2, 4, 6, 8, 10};

// The map talks to the rest of the game through globals (whichLevel, lvlPosX, isAdSeen,
// isFromMainScreen, isExitShow). The first game() call resets them, so a test must call game()
// before it sets one and set it before open() if building the map is to read it.
class LevelScreenTest : public GameTest {
  protected:
    // A fresh level map as the running scene; `fromMain` plays the fly-over.
    LevelScreen& open(bool fromMain = false) {
        game();  // the driver resets every global when it starts
        isFromMainScreen = fromMain;
        game().show(LevelScreen::createScene());
        LevelScreen* screen = game().layer<LevelScreen>();
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    // A level map scrolled so that map point `x` is near the middle of the screen.
    LevelScreen& openShowing(float x) {
        game();
        // The screen is 1024 wide, so an offset of 512 - x centres x: 1730 gives -1218. Near the
        // map's ends the clamp wins: x = 300 would need 212, becomes 0, and the point stays at
        // 300.
        lvlPosX = std::clamp(512 - x, LevelScreen::kMapFarEnd, 0.0f);
        return open();
    }
    // Looks the layer up in the running scene on each call, so it stays right after a test has
    // opened a second map.
    float mapX() { return game().layer<LevelScreen>()->mapLayer()->getPositionX(); }
    float popupScale() { return game().layer<LevelScreen>()->popupLayer()->getScaleX(); }
    // Only for a level that has a lock sprite.
    bool lockShown(int level) {
        return GameDriver::shown(game().layer<LevelScreen>()->lock(level));
    }
    // Call it after game(), whose start resets isAdSeen, and before open() when the new map is to
    // come up without locks.
    void unlockAll() { std::fill(std::begin(isAdSeen), std::end(isAdSeen), true); }
    // Taps the first sprite showing `picture` and lets the popup finish opening.
    void tapAndSettle(const eng::Node* node) {
        game().tap(node);
        // The popup's scale-to lasts 0.2 s.
        game().wait(0.2);
    }
};

// --- Arriving --------------------------------------------------------------------------------

TEST_F(LevelScreenTest, BuildingAsksForAnInterstitialAndClearsTheExitState) {
    game();
    isExitShow = true;
    // Requests made before the map was built are counted first, so only the map's own one makes
    // the difference.
    int cached = game().host().count("cacheInterstitial");
    LevelScreen& screen = open();
    EXPECT_EQ(game().host().count("cacheInterstitial"), cached + 1);
    EXPECT_FALSE(isExitShow);
    // False alone could also mean a missing key; together with contains() it shows that false was
    // really written.
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey(keys::kRectAds));
    EXPECT_TRUE(eng::KeyValueStore::get().contains(keys::kRectAds));
    EXPECT_TRUE(game().inputOn());
    EXPECT_FALSE(screen.flowerBurst()->isActive());
    EXPECT_FLOAT_EQ(screen.flowerBurst()->getDuration(), -1);
    // Until a choice moves it to the finger, the burst is parked far outside the screen.
    EXPECT_GT(screen.flowerBurst()->getPositionX(), 1e9f);
    EXPECT_FLOAT_EQ(screen.popupLayer()->getScaleX(), 0);
    EXPECT_FLOAT_EQ(screen.popupLayer()->getScaleY(), 0);
}

TEST_F(LevelScreenTest, FromTheMainMenuTheMapGlidesFiveSecondsFromItsFarEnd) {
    LevelScreen& screen = open(true);
    // The flag is used up by the fly-over, so the next map opens at the stored position instead of
    // gliding again.
    EXPECT_FALSE(isFromMainScreen);
    // 5 s are 300 frames, so after the first one 299/300 of the way is left: about -1923.6.
    EXPECT_NEAR(mapX(), -1930.0f * 299 / 300, 0.1f);  // one frame of the glide has passed
    EXPECT_EQ(screen.mapLayer()->getNumberOfRunningActions(), 1);
    // The frame that open() has run is taken off, which puts the glide at frame 150 of 300, half
    // of -1930.
    game().wait(2.5 - 1.0 / 60);
    EXPECT_NEAR(mapX(), -965, 1);
    game().wait(2.5);
    EXPECT_FLOAT_EQ(mapX(), 0);
    EXPECT_FLOAT_EQ(screen.mapLayer()->getPositionY(), 0);
    EXPECT_EQ(screen.mapLayer()->getNumberOfRunningActions(), 0);
}

TEST_F(LevelScreenTest, DuringTheFlyOverPlatesAndDragsDoNothingButTheButtonsWork) {
    LevelScreen& screen = open(true);
    game().wait(1);
    float before = mapX();
    // Level 4 is locked, so a tap that counted would show twice: in whichLevel and in an opening
    // popup.
    game().tap(screen.titlePlate(4));  // on screen by now
    EXPECT_EQ(whichLevel, 0);
    EXPECT_FLOAT_EQ(popupScale(), 0);

    game().down({900, 400});
    game().move({700, 400});
    // The glide raises x towards 0, while following this finger would lower it by 200, so a larger
    // x proves that the drag was ignored.
    float glide = mapX();
    EXPECT_GT(glide, before);  // still gliding, not following the finger to the left
    game().up({700, 400});

    game().tap(screen.moreButton());
    game().wait(0.4);
    EXPECT_EQ(game().host().count("showMore"), 1);
}

TEST_F(LevelScreenTest, ReturningPutsTheMapWhereTheLastTouchEnded) {
    game();
    // Set between game() and open(): the driver's start would reset it, and the map reads it while
    // it is built.
    lvlPosX = -640;
    LevelScreen& screen = open();
    EXPECT_FLOAT_EQ(mapX(), -640);
    EXPECT_EQ(screen.mapLayer()->getNumberOfRunningActions(), 0);

    game().drag({600, 300}, {500, 300}, 10);
    // The lift at the end of the drag stores the position. That global is what carries it over to
    // the next map, opened below.
    EXPECT_FLOAT_EQ(lvlPosX, mapX());
    EXPECT_FLOAT_EQ(mapX(), -740);

    open();
    EXPECT_FLOAT_EQ(mapX(), -740);
}

// --- Dragging --------------------------------------------------------------------------------

TEST_F(LevelScreenTest, OneDragStopsNearTheMiddleAndTheNextHalvesWhatIsLeft) {
    open();
    // 100 moves of 10 units: the map follows while twice the displacement stays within -1930.
    game().drag({1010, 400}, {10, 400}, 100);
    // The map stops following once twice the distance covered passes what was left to -1930. Half
    // of 1930 is 965, which the 97th step of 10 passes at -970; the last three steps change
    // nothing.
    EXPECT_FLOAT_EQ(mapX(), -970);
    game().drag({1010, 400}, {10, 400}, 100);
    // From -970 there are 960 left. Half of that is 480, or 48 steps, so the second drag ends at
    // -970 - 480 = -1450.
    EXPECT_FLOAT_EQ(mapX(), -1450);
    EXPECT_FLOAT_EQ(game().layer<LevelScreen>()->mapLayer()->getPositionY(), 0);
}

TEST_F(LevelScreenTest, DraggingKeepsTheMapOnItsLineAndNotBeyondItsStart) {
    open();
    game().drag({300, 200}, {600, 500}, 10);  // towards the start: already there
    EXPECT_FLOAT_EQ(mapX(), 0);

    game().drag({600, 500}, {400, 200}, 10);
    // Only the 200 units to the left count; the 300 downwards are dropped. Twice 200 is well
    // within 1930, so the map follows the whole drag.
    EXPECT_FLOAT_EQ(mapX(), -200);
    EXPECT_FLOAT_EQ(game().layer<LevelScreen>()->mapLayer()->getPositionY(), 0);
}

// --- What a tap chooses ----------------------------------------------------------------------

struct SlopCase {
    // From the point where the finger goes down to the point where it lifts, with no move event
    // between.
    eng::Vec2 offset;
    // The expected whichLevel; 0 means that nothing was chosen.
    int level;
};
class LevelScreenSlop : public LevelScreenTest, public ::testing::WithParamInterface<SlopCase> {};

TEST_P(LevelScreenSlop, ATouchThatMoved35UnitsOrMoreChoosesNothing) {
    LevelScreen& screen = open();
    eng::Vec2 at = GameDriver::center(screen.titlePlate(1));
    game().down(at);
    game().up(at + GetParam().offset);
    EXPECT_EQ(whichLevel, GetParam().level);
}

// The limit is on the straight distance, not on each axis. (-24, 24) is 33.9 long and still a tap;
// (-25, 25) is 35.4 and is not, although neither axis reaches 35. Exactly 35 is already too far.
INSTANTIATE_TEST_SUITE_P(Offsets, LevelScreenSlop,
                         ::testing::Values(SlopCase{{34.9f, 0}, 1}, SlopCase{{35, 0}, 0},
                                           SlopCase{{-24, 24}, 1}, SlopCase{{-25, 25}, 0},
                                           SlopCase{{0, 0}, 1}));

// Every plate and every sprite of a level's scene (the hidden part included) chooses that level
// with the art pack's sizes.
TEST_F(LevelScreenTest, EveryPlateAndSceneSpriteChoosesItsOwnLevel) {
    // Number of scene sprites by level; index 0 is unused. With the ten title plates that makes 39
    // targets.
    constexpr int kParts[] = {0, 2, 2, 1, 2, 2, 5, 1, 7, 2, 5};
    struct Target {
        int level, part;  // part 0: the title plate
        float x;          // map space
    };
    // Takes the screen as an argument because each target gets a newly built map. The targets
    // therefore keep a level, a part and an x, not sprite pointers from the probe map.
    auto find = [](const LevelScreen& screen, const Target& t) {
        return t.part == 0 ? screen.titlePlate(t.level) : screen.scenePart(t.level, t.part);
    };
    game();
    unlockAll();
    std::vector<Target> targets;
    LevelScreen& probe = open();
    for (int level = 1; level <= LevelScreen::kLevels; ++level) {
        for (int part = 0; part <= kParts[level]; ++part) {
            Target t{level, part, 0};
            const eng::Sprite* sprite = find(probe, t);
            ASSERT_NE(sprite, nullptr) << level << " " << part;
            t.x = sprite->getPositionX();
            targets.push_back(t);
        }
    }
    // Level 3 has a single part; asking for one past the last gives null.
    EXPECT_EQ(probe.scenePart(3, 2), nullptr);
    for (const Target& t : targets) {
        SCOPED_TRACE(testing::Message() << "level " << t.level << " part " << t.part);
        LevelScreen& screen = openShowing(t.x);
        // Targets of one level follow each other, so without the reset a tap that missed would
        // pass on the value left by the target before it.
        whichLevel = 0;
        eng::Vec2 at = GameDriver::center(find(screen, t));
        // Near the map's ends the clamp in openShowing() keeps a sprite off the middle, so this
        // makes sure that its centre can be tapped at all.
        ASSERT_GE(at.x, 0);
        ASSERT_LE(at.x, 1024);
        game().tap(at);
        EXPECT_EQ(whichLevel, t.level);
    }
}

// Which level wins when boxes overlap: sprites are moved onto plate 1 for the case.
struct Piece {
    int level;
    int part;  // 0: the title plate
};
struct OrderCase {
    const char* what;
    // Sprites placed on plate 1 before the tap there; plate 1 itself always stays in place, so
    // level 1 is the answer when nothing overrides it.
    std::vector<Piece> movedOntoPlate1;
    int chosen;
};
class LevelScreenHitOrder : public LevelScreenTest,
                            public ::testing::WithParamInterface<OrderCase> {};

TEST_P(LevelScreenHitOrder, LaterHitsOverrideEarlierOnes) {
    game();
    unlockAll();
    LevelScreen& screen = open();
    eng::Vec2 plate1 = screen.titlePlate(1)->getPosition();
    for (Piece piece : GetParam().movedOntoPlate1) {
        eng::Sprite* sprite = piece.part == 0 ? screen.titlePlate(piece.level)
                                              : screen.scenePart(piece.level, piece.part);
        ASSERT_NE(sprite, nullptr);
        sprite->setPosition(plate1);
    }
    game().tap(GameDriver::center(screen.titlePlate(1)));
    EXPECT_EQ(whichLevel, GetParam().chosen) << GetParam().what;
}

// The order these rows pin down: plates first, ending at the first hit; then level 3, then level
// 7, either of which ends the search; then three part loops, each overriding the result so far.
// Within a loop part 1 of all its levels comes before part 2, and the first hit ends that loop. In
// the last row loop 1 finds 2, loop 2 replaces it with 10 and loop 3 with 8.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, LevelScreenHitOrder,
    ::testing::Values(
        OrderCase{"plate alone", {}, 1},
        OrderCase{"the first plate hit stops the plate loop", {{5, 0}, {9, 0}}, 1},
        OrderCase{"level 3 sprite over a plate", {{3, 1}}, 3},
        OrderCase{"level 7 sprite over a plate", {{7, 1}}, 7},
        OrderCase{"level 3 is tested before level 7", {{7, 1}, {3, 1}}, 3},
        OrderCase{"level 3 skips the part loops", {{3, 1}, {8, 1}, {10, 2}}, 3},
        OrderCase{"level 7 skips the part loops", {{7, 1}, {6, 1}}, 7},
        OrderCase{"a part over a plate", {{8, 4}}, 8},
        OrderCase{"the hidden part of level 10 still counts", {{10, 5}}, 10},
        OrderCase{"loop 1 goes part by part: part 1 of 9 before part 2 of 2", {{2, 2}, {9, 1}}, 9},
        OrderCase{"loop 1 stops at its first hit", {{4, 1}, {5, 1}}, 4},
        OrderCase{
            "loop 2 goes part by part: part 1 of 10 before part 3 of 6", {{6, 3}, {10, 1}}, 10},
        OrderCase{"loop 2 runs after loop 1", {{1, 2}, {6, 1}}, 6},
        OrderCase{"loop 3 runs last", {{10, 1}, {2, 1}, {8, 7}}, 8}));

// --- Locks and the video popup -----------------------------------------------------------------

TEST_F(LevelScreenTest, EvenLevelsAreLockedUnlessTheirAdWasSeen) {
    game();
    isAdSeen[4] = true;
    LevelScreen& screen = open();
    for (int level = 1; level <= LevelScreen::kLevels; ++level) {
        if (isLockedLevel(level)) {
            // Level 4 does have a lock sprite, but it is hidden because its ad counts as seen.
            EXPECT_EQ(lockShown(level), level != 4) << level;
        } else {
            EXPECT_EQ(screen.lock(level), nullptr) << level;
        }
    }
    EXPECT_EQ(game().count("Lvl4_Lock.png"), 1);
}

TEST_F(LevelScreenTest, ALockedLevelSetsWhichLevelAndOpensThePopupInsteadOfStarting) {
    LevelScreen& screen = open();
    EXPECT_FALSE(GameDriver::shown(screen.watchButton()));
    game().tap(screen.titlePlate(4));
    EXPECT_EQ(whichLevel, 4);
    // The scale-to takes its first step in the frame of the tap and ends exactly 0.2 s later.
    game().frames(GameDriver::framesFor(0.2) - 2);
    // The tap's frame and these 10 make 11 of the 12 frames of 0.2 s, so the scale is about 0.917.
    EXPECT_GT(popupScale(), 0.9f);
    EXPECT_LT(popupScale(), 1);
    game().frames(1);
    EXPECT_FLOAT_EQ(popupScale(), 1);
    EXPECT_TRUE(IsShown(game().sprite("VidPop_Btn_2.png")));
    EXPECT_TRUE(IsShown(game().sprite("VidPop_Btn_1.png")));

    game().wait(1);
    // An accepted choice would have asked for its ad after 0.3 s and opened its level after 0.4 s.
    // After a full second neither has happened, and input was never left off.
    EXPECT_EQ(game().host().count("showInterstitial"), 0);
    EXPECT_EQ(game().audio().effectStarts("success_particle_1.mp3"), 0);
    EXPECT_TRUE(game().inputOn());
    EXPECT_EQ(game().sceneName(), "LevelScreen");
}

TEST_F(LevelScreenTest, WatchingAsksForTheVideoBouncesTheButtonAndClosesThePopup) {
    LevelScreen& screen = open();
    tapAndSettle(screen.titlePlate(2));
    game().down(GameDriver::center(screen.watchButton()));
    // Checked before the lift: the button acts when the finger goes down.
    EXPECT_EQ(game().host().count("ApplovinInterstitial"), 1);
    EXPECT_EQ(game().audio().effectStarts("Button_Click.mp3"), 1);
    EXPECT_EQ(screen.watchButton()->getNumberOfRunningActions(), 1);
    game().up(GameDriver::center(screen.watchButton()));
    EXPECT_EQ(whichLevel, 2);  // the closing popup keeps the lift from being a map tap
    game().wait(0.2);
    EXPECT_FLOAT_EQ(popupScale(), 0);
    // Here the button is still inside its bounce; 0.3 s later it is back at its resting scale of
    // 0.6.
    EXPECT_NEAR(screen.watchButton()->getScaleX(), 0.5f, 0.05f);
    game().wait(0.3);
    EXPECT_FLOAT_EQ(screen.watchButton()->getScaleX(), 0.6f);
    EXPECT_FLOAT_EQ(screen.watchButton()->getScaleY(), 0.6f);
    // Asking for the video unlocks nothing by itself; the locks go only when the reward arrives.
    for (int level : kEvenLevels) EXPECT_TRUE(lockShown(level)) << level;
}

TEST_F(LevelScreenTest, CancelClosesThePopupAndTheLocksStay) {
    LevelScreen& screen = open();
    tapAndSettle(screen.titlePlate(4));
    game().tap(screen.cancelButton());
    EXPECT_EQ(game().audio().effectStarts("Button_Click.mp3"), 1);
    game().wait(0.2);
    EXPECT_FLOAT_EQ(popupScale(), 0);
    EXPECT_EQ(game().host().count("ApplovinInterstitial"), 0);
    for (int level : kEvenLevels) EXPECT_TRUE(lockShown(level)) << level;

    tapAndSettle(screen.titlePlate(4));  // the map takes taps again once it is closed
    EXPECT_FLOAT_EQ(popupScale(), 1);
}

struct PopupPoint {
    eng::Vec2 at;
    int videos;  // ApplovinInterstitial calls
    // True with no video means that the point belongs to the cancel area.
    bool closes;
};
class LevelScreenPopupAreas : public LevelScreenTest,
                              public ::testing::WithParamInterface<PopupPoint> {};

TEST_P(LevelScreenPopupAreas, TheButtonAreasAnswerBesideTheButtons) {
    LevelScreen& screen = open();
    tapAndSettle(screen.titlePlate(2));
    game().tap(GetParam().at);
    game().wait(0.2);
    EXPECT_EQ(game().host().count("ApplovinInterstitial"), GetParam().videos);
    // 0.2 s is the whole closing time, so the scale is either exactly 0 or still exactly 1.
    EXPECT_FLOAT_EQ(popupScale(), GetParam().closes ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Points, LevelScreenPopupAreas,
    ::testing::Values(PopupPoint{{524, 248}, 1, true},    // watch area, below the button
                      PopupPoint{{763, 321}, 1, true},    // watch area's far corner
                      PopupPoint{{515, 248}, 0, true},    // cancel area, beside its button
                      PopupPoint{{276, 247}, 0, true},    // cancel area's corner
                      PopupPoint{{520, 245}, 0, false},   // between and under both
                      PopupPoint{{512, 500}, 0, false},   // the panel
                      PopupPoint{{64, 620}, 0, false}));  // the home button, under the popup

TEST_F(LevelScreenTest, WhileThePopupIsOpenTheMapAndButtonsIgnoreTaps) {
    LevelScreen& screen = open();
    tapAndSettle(screen.titlePlate(2));
    game().tap(screen.moreButton());
    // Longer than the 0.4 s after which the button would call the host, so a tap that got through
    // would show up.
    game().wait(0.5);
    EXPECT_EQ(game().host().count("showMore"), 0);
    EXPECT_EQ(game().sceneName(), "LevelScreen");
    EXPECT_TRUE(game().inputOn());
}

// --- The reward --------------------------------------------------------------------------------

TEST_F(LevelScreenTest, TheRewardLiftsEveryLockWithinAFrameAndIsConsumed) {
    LevelScreen& screen = open();
    tapAndSettle(screen.titlePlate(4));
    game().tap(screen.watchButton());
    game().wait(1);
    EXPECT_TRUE(lockShown(4));

    game().hostGrantsReward();
    // The map polls the stored flag every frame, so one frame is enough to see the reward.
    game().frames(1);
    for (int level : kEvenLevels) EXPECT_FALSE(lockShown(level)) << level;
    // The flag is written back as false, not erased. If it stayed true, a later map would take the
    // same reward again.
    EXPECT_TRUE(eng::KeyValueStore::get().contains(keys::kAllowApplovin));
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey(keys::kAllowApplovin));
    // The reward covers the odd levels too, although they have no lock.
    for (int level = 1; level <= LevelScreen::kLevels; ++level) EXPECT_TRUE(isAdSeen[level]);
    EXPECT_FALSE(screen.isUpdateScheduled());

    // The poll has stopped; a new video request starts it again.
    game().hostGrantsReward();
    // With the poll stopped, nobody reads the second reward, and it stays stored until
    // showVideoAd() schedules the poll again.
    game().frames(2);
    EXPECT_TRUE(eng::KeyValueStore::get().getBoolForKey(keys::kAllowApplovin));
    screen.showVideoAd();
    game().frames(1);
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey(keys::kAllowApplovin));
}

TEST_F(LevelScreenTest, AfterTheRewardAFormerlyLockedLevelStartsDirectlyAndLocksStayGone) {
    open();
    game().hostGrantsReward();
    game().frames(1);
    // The first map took the reward. This one has no reward to read and finds its locks gone
    // through isAdSeen, which outlives the scene.
    LevelScreen& screen = open();  // a later visit of the map
    for (int level : kEvenLevels) EXPECT_FALSE(lockShown(level)) << level;
    game().tap(screen.titlePlate(4));
    game().wait(0.2);
    EXPECT_FLOAT_EQ(popupScale(), 0);
    // The burst sound marks an accepted choice, as opposed to one that opens the popup.
    EXPECT_EQ(game().audio().effectStarts("success_particle_1.mp3"), 1);
}

TEST_F(LevelScreenTest, ARewardLeftTrueEarlierIsConsumedByTheNextMap) {
    game().hostGrantsReward();
    // No extra frame is needed: the one that open() runs already polls and uses up the reward.
    open();
    for (int level : kEvenLevels) EXPECT_FALSE(lockShown(level)) << level;
    EXPECT_FALSE(eng::KeyValueStore::get().getBoolForKey(keys::kAllowApplovin));
}

TEST_F(LevelScreenTest, WithoutARewardThePollRunsOnAndTheLocksStay) {
    LevelScreen& screen = open();
    game().wait(3);
    EXPECT_TRUE(screen.isUpdateScheduled());
    for (int level : kEvenLevels) EXPECT_TRUE(lockShown(level)) << level;
}

// --- Choosing a level: burst, ad, route ------------------------------------------------------

class LevelScreenChoice : public LevelScreenTest, public ::testing::WithParamInterface<int> {};

// A choice arms two timers: the ad after 0.3 s and the route after 0.4 s. The test stops one frame
// before the ad, on it, and then at the route.
TEST_P(LevelScreenChoice, OnlyOddLevelsAskForAFullScreenAdAndTheRouteFollows) {
    const int level = GetParam();
    game();
    unlockAll();
    float x = 0;
    {
        // A first map is built only to read where the plate lies; the second is opened scrolled to
        // that place.
        LevelScreen& probe = open();
        x = probe.titlePlate(level)->getPositionX();
    }
    LevelScreen& screen = openShowing(x);
    eng::Vec2 at = GameDriver::center(screen.titlePlate(level));
    int effects = game().audio().effectStarts("success_particle_1.mp3");
    game().tap(at);
    EXPECT_EQ(whichLevel, level);
    EXPECT_EQ(game().audio().effectStarts("success_particle_1.mp3"), effects + 1);
    EXPECT_TRUE(screen.flowerBurst()->isActive());
    EXPECT_FLOAT_EQ(screen.flowerBurst()->getDuration(), 0.5f);
    EXPECT_NEAR(screen.flowerBurst()->getPositionX(), at.x, 0.01);
    EXPECT_NEAR(screen.flowerBurst()->getPositionY(), at.y, 0.01);

    // The tap ended on the frame that `tap` finished with; 0.3 s is 18 frames from there.
    game().frames(GameDriver::framesFor(0.3) - 1);
    EXPECT_EQ(game().host().count("showInterstitial"), 0);
    game().frames(1);
    EXPECT_EQ(game().host().count("showInterstitial"), level % 2 == 1 ? 1 : 0);
    EXPECT_TRUE(game().inputOn());

    // Six more frames complete the 0.4 s, which is when the route fires.
    game().frames(GameDriver::framesFor(0.1));
    if (routes::hasActivity(level)) {
        EXPECT_TRUE(eng::Director::get().isInTransition());
        game().wait(0.5);
        EXPECT_NE(game().sceneName(), "LevelScreen");
    } else {
        EXPECT_FALSE(game().inputOn());  // nothing to open: input stays off
        EXPECT_EQ(game().sceneName(), "LevelScreen");
    }
    // Counted again after the route, so opening the level brings no second ad.
    EXPECT_EQ(game().host().count("showInterstitial"), level % 2 == 1 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelScreenChoice, ::testing::Range(1, 11));

// Two plates tapped in quick succession: every choice sets whichLevel and plays its burst, the ad
// and the route armed by the first stand and read the level when they fire, so the second level
// opens. Only a locked level is ignored while a route is on its way (it would open unpaid).
TEST_F(LevelScreenTest, ASecondChoiceWhileTheFirstIsOnItsWayOpensUnlessItIsLocked) {
    // The cases share one driver, so the counters and isAdSeen are set anew for each.
    struct Case {
        int first, second;
        bool rewarded;  // the locks are gone
        int opens;
        const char* scene;
        int ads;  // read when the first choice's 0.3 s are up
    };
    // 5 then 7: the route armed by 5 reads 7 when it fires, and the single ad is due as 7 is odd.
    // 1 then locked 2: the second tap is ignored, so 1 opens with its ad. 1 then unlocked 2: the
    // ad step reads an even level and asks for nothing.
    const Case cases[] = {
        {.first = 5, .second = 7, .rewarded = false, .opens = 7, .scene = "MantraView", .ads = 1},
        {.first = 1, .second = 2, .rewarded = false, .opens = 1, .scene = "TempleInside", .ads = 1},
        {.first = 1, .second = 2, .rewarded = true, .opens = 2, .scene = "ArtiView", .ads = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        game().host().clear();
        game().audio().clear();
        std::fill(std::begin(isAdSeen), std::end(isAdSeen), c.rewarded);
        // Around 1730 plates 5 and 7 are both on screen; 512 leaves the map at its start, where 1
        // and 2 are.
        LevelScreen* screen = &openShowing(c.first == 5 ? 1730 : 512);
        game().tap(screen->titlePlate(c.first));
        game().tap(screen->titlePlate(c.second));
        EXPECT_EQ(whichLevel, c.opens);
        game().wait(0.3);
        // A locked second choice is dropped altogether; it does not open the video popup either.
        EXPECT_FLOAT_EQ(screen->popupLayer()->getScaleX(), 0);
        EXPECT_EQ(game().host().count("showInterstitial"), c.ads);
        // Each accepted choice plays its own burst, even when the timers of the first one stand.
        EXPECT_EQ(game().audio().effectStarts("success_particle_1.mp3"),
                  c.opens == c.second ? 2 : 1);
        game().wait(0.7);
        EXPECT_EQ(game().sceneName(), c.scene);
        EXPECT_EQ(game().host().count("showInterstitial"), c.ads);
    }
}

// Calls the step directly with levels just outside 1 to 10 and a negative one. Input goes off even
// when there is nothing to open, so TouchOn() restores it before the next round.
TEST_F(LevelScreenTest, TheRoutingStepDoesNothingForAnUnknownLevel) {
    LevelScreen& screen = open();
    for (int level : {0, 11, -3}) {
        whichLevel = level;
        screen.redirToLvls();
        game().wait(0.6);
        EXPECT_EQ(game().sceneName(), "LevelScreen") << level;
        EXPECT_FALSE(game().inputOn());
        screen.TouchOn();
    }
}

// --- Ways out ----------------------------------------------------------------------------------

TEST_F(LevelScreenTest, HomeButtonFadesToTheMainMenuAfterItsBounce) {
    LevelScreen& screen = open();
    game().down(GameDriver::center(screen.homeButton()));
    EXPECT_EQ(game().audio().effectStarts("buttons.mp3"), 1);
    EXPECT_FALSE(game().inputOn());
    // Counted in frames after the one that took the press.
    game().up(GameDriver::center(screen.homeButton()));  // dropped: input is off
    EXPECT_EQ(whichLevel, 0);
    // The bounce steps from the frame of the press on; the timer counts from the next frame.
    game().frames(GameDriver::framesFor(0.3) - 2);
    EXPECT_FLOAT_EQ(screen.homeButton()->getScaleX(), 0.8f);
    // The timer started one frame later than the bounce, so it stands at 23 of the 24 frames of
    // 0.4 s and the next frame changes the scene.
    game().frames(GameDriver::framesFor(0.1));
    EXPECT_EQ(game().sceneName(), "LevelScreen");
    game().frames(1);
    EXPECT_EQ(game().sceneName(), "MainScreen");
    EXPECT_TRUE(eng::Director::get().isInTransition());
    // The fade lasts 0.5 s, 30 frames: it still runs after 29 and is over with the 30th.
    game().frames(GameDriver::framesFor(0.5) - 1);
    EXPECT_TRUE(eng::Director::get().isInTransition());
    game().frames(1);
    EXPECT_FALSE(eng::Director::get().isInTransition());
    EXPECT_EQ(game().sceneName(), "MainScreen");
}

TEST_F(LevelScreenTest, MoreAppsAsksTheHostAfterItsBounceAndGivesInputBack) {
    LevelScreen& screen = open();
    game().tap(screen.moreButton());
    EXPECT_FALSE(game().inputOn());
    EXPECT_EQ(game().audio().effectStarts("buttons.mp3"), 1);
    // The lift inside tap() is the timer's first frame; with 22 more it stands at 23 of 24, one
    // short of the call to the host.
    game().frames(GameDriver::framesFor(0.4) - 2);
    EXPECT_EQ(game().host().count("showMore"), 0);
    game().frames(1);
    EXPECT_EQ(game().host().count("showMore"), 1);
    EXPECT_TRUE(game().inputOn());
    EXPECT_EQ(game().sceneName(), "LevelScreen");
}

TEST_F(LevelScreenTest, BackKeyLeavesForTheMainMenuAndDropsPendingWork) {
    game();
    unlockAll();
    LevelScreen& screen = open();
    game().tap(screen.titlePlate(1));  // arms the ad and the route
    game().back();
    EXPECT_FALSE(screen.isUpdateScheduled());
    EXPECT_EQ(game().sceneName(), "MainScreen");
    // Past the 0.3 s of the ad and the 0.4 s of the route. Had the route survived, it would have
    // replaced the main menu or still be fading.
    game().wait(0.5);
    EXPECT_EQ(game().sceneName(), "MainScreen");
    EXPECT_FALSE(eng::Director::get().isInTransition());
    EXPECT_EQ(game().host().count("showInterstitial"), 0);
}

TEST_F(LevelScreenTest, WhileTheExitPopupShowsTapsAreIgnoredAndThePositionIsNotStored) {
    LevelScreen& screen = open();
    // Set after open(), because building the map clears it.
    isExitShow = true;
    // A value the map cannot store itself, as its x never goes above 0; any write on the lift
    // would replace it.
    lvlPosX = 123;
    game().tap(screen.titlePlate(1));
    game().tap(screen.homeButton());
    game().wait(0.5);
    EXPECT_EQ(whichLevel, 0);
    EXPECT_FLOAT_EQ(lvlPosX, 123);
    EXPECT_EQ(game().sceneName(), "LevelScreen");
}

}  // namespace
