// Level 5, the temple cleaning: the tools and the probe following the finger, rubbing counted by
// overlapping move events, cleaned targets skipped, the tools' arrivals, the pick lock, the
// litter bin, the three fallen objects, the completion, and the back key held until "no".
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CleaningView.h"
#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "GameTest.h"
#include "engine/ParticleSystem.h"
#include "engine/Scheduler.h"

namespace {

// How each rubbing tool and the probe stand relative to the finger (design units).
struct RubCase {
    int tool;
    eng::Vec2 toolOffset;
    eng::Vec2 probeOffset;
};
constexpr RubCase kRubCases[] = {
    {.tool = 1, .toolOffset = {40, 80}, .probeOffset = {80, 130}},
    {.tool = 2, .toolOffset = {0, 0}, .probeOffset = {0, 10}},
    {.tool = 3, .toolOffset = {0, 0}, .probeOffset = {-30, -150}},
    {.tool = 5, .toolOffset = {0, 0}, .probeOffset = {20, -150}},
};
const RubCase& rubCase(int tool) {
    for (const RubCase& c : kRubCases)
        if (c.tool == tool) return c;
    return kRubCases[0];
}

constexpr eng::Vec2 kToolHomes[] = {{849, 150}, {840, 111}, {820, 213}, {534, 120}, {815, 190}};
constexpr eng::Vec2 kLitterHomes[] = {{329, 31}, {787, 136}, {33, 74}, {368, 145}, {638, 122}};
constexpr eng::Vec2 kOffStage{800, 0};       // where tools 2-5 wait, from their homes
constexpr eng::Vec2 kMouth{529, 193};        // inside the bin mouth x 514..544, y 170..217
constexpr eng::Vec2 kBesideMouth{529, 330};  // a piece here is clear of the mouth
constexpr eng::Vec2 kTwoPatches{77, 500};    // inside both tool-2 patch 1 and patch 2
constexpr eng::Vec2 kEmptyFloor{600, 300};   // no tool, target or object

class CleaningTest : public GameTest {
  protected:
    CleaningView* start() {
        options.launch = false;
        EXPECT_TRUE(game().startLevel(5));
        view = game().layer<CleaningView>();
        return view;
    }

    eng::Sprite* tool(int n) const { return view->toolSprite(n); }
    eng::Sprite* target(int n, int i) const { return view->target(n, i); }
    int picks() { return game().audio().effectStarts("Button_Click.mp3"); }
    int taps() { return game().audio().effectStarts("tap.mp3"); }

    // The finger point that puts the probe's centre on `design` for tool n.
    static eng::Vec2 fingerFor(int n, eng::Vec2 design) { return design - rubCase(n).probeOffset; }
    eng::Vec2 fingerOn(int n, int i) const { return fingerFor(n, target(n, i)->getPosition()); }

    void until(const std::function<bool()>& done, const char* what) {
        for (int f = 0; f < 600; ++f) {
            if (done()) return;
            game().frames(1);
        }
        ADD_FAILURE() << "never: " << what;
    }
    // Waits for tool n at home with the pick lock free, and takes it.
    void grab(int n) {
        until(
            [&] {
                return tool(n)->getPosition() == kToolHomes[n - 1] &&
                       tool(n)->getOpacity() == 255 &&
                       view->backgroundSprite()->getNumberOfRunningActions() == 0;
            },
            "the tool is ready");
        game().down(GameDriver::center(tool(n)));
        ASSERT_TRUE(view->isToolHeld());
        ASSERT_EQ(view->currentTool(), n);
    }
    void rub(eng::Vec2 finger, int moves) {
        for (int k = 0; k < moves; ++k) game().move(finger);
    }
    // Rubs every target of tool n away, one after another; the finger stays down.
    void cleanAll(int n) {
        grab(n);
        for (int i = 1; i <= view->targetCount(n); ++i)
            for (int k = 0; k < 300 && target(n, i)->getScaleX() != 0; ++k)
                game().move(fingerOn(n, i));
        ASSERT_EQ(view->doneWith(n), view->targetCount(n) + 1);
    }
    void binAll() {
        until([&] { return tool(4)->getPosition() == kToolHomes[3]; }, "the bin is home");
        for (int i = 1; i <= CleaningView::kLitter; ++i)
            game().drag(GameDriver::center(target(4, i)), kMouth, 2);
        ASSERT_EQ(view->doneWith(4), CleaningView::kLitter + 1);
    }
    // Plays every task before tool n's (n = 6: the fallen objects).
    void playTo(int n) {
        for (int t = 1; t < n; ++t) {
            if (t == 4)
                binAll();
            else
                cleanAll(t);
            game().up(kEmptyFloor);
        }
    }
    int bursts(const char* texture) const {
        int k = 0;
        for (eng::Node* child : view->getParticle()->getChildren())
            if (auto* p = dynamic_cast<eng::ParticleSystem*>(child))
                if (p->getConfig().textureFileName == texture) ++k;
        return k;
    }
    int eventBursts() const { return bursts("particle_dot.png"); }
    int levelBursts() const { return bursts("particle_star.png"); }
    ExitPopoupView* popup() const {
        for (eng::Node* child : view->getSettingPanel()->getChildren())
            if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
        return nullptr;
    }

    CleaningView* view = nullptr;
};

TEST_F(CleaningTest, RoomStartsWithToolOneHomeTheOthersOffStageAndTheProbeParked) {
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(view->currentTool(), 0);
    EXPECT_EQ(tool(1)->getPosition(), kToolHomes[0]);
    for (int n = 2; n <= CleaningView::kTools; ++n)
        EXPECT_EQ(tool(n)->getPosition(), kToolHomes[n - 1] + kOffStage) << n;
    EXPECT_EQ(view->binFrontSprite()->getPosition(), (eng::Vec2{1336, 120}));
    EXPECT_EQ(view->binFrontSprite()->getLocalZOrder(), 5);
    EXPECT_GT(view->probeSprite()->getPositionX(), 1e9f);
    EXPECT_EQ(view->probeSprite()->getLocalZOrder(), -1);
    EXPECT_EQ(view->probeSprite()->getScaleX(), 0.5f);
    EXPECT_EQ(view->probeSprite()->getScaleY(), 0.5f);
    for (int i = 1; i <= CleaningView::kLitter; ++i) {
        EXPECT_EQ(target(4, i)->getTag(), i);
        EXPECT_EQ(target(4, i)->getLocalZOrder(), 3);
        EXPECT_EQ(target(4, i)->getPosition(), kLitterHomes[i - 1]);
        EXPECT_FALSE(view->arrowFor(4, i)->isVisible());
        EXPECT_EQ(view->arrowFor(4, i)->getRotation(), 30);
        EXPECT_EQ(view->arrowFor(4, i)->getScaleX(), 0.6f);
    }
    EXPECT_FALSE(view->arrowFor(1, 1)->isVisible());
    EXPECT_EQ(view->fallenObject(1)->getPictureName(), "CV_SideObj2.png");
    EXPECT_EQ(game().count("CV_SideObj.png"), 3);
    EXPECT_EQ(game().count("CV_ToolDirt5.png"), 3);
    EXPECT_EQ(game().count("commonHint_arrow.png"), 6);
    EXPECT_TRUE(game().inputOn());
}

// For each rubbing tool: the pick sound and arrows, then where one move puts tool and probe and
// what scale the probe takes: tools 3 and 5 set only its width, and the height tool 1 gave it
// stays until the first release, which no finished task makes.
struct ProbeCase {
    int tool;
    float scaleX, scaleY;
    bool arrowsAfterRelease;  // once litter has been picked, every release shows them again
};
class CleaningRubTest : public CleaningTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(CleaningRubTest, ToolAndProbeFollowTheFingerByTheirOffsetsAndReleaseResetsTheProbe) {
    const ProbeCase c = GetParam();
    start();
    playTo(c.tool);
    const int before = picks();
    grab(c.tool);
    EXPECT_EQ(picks(), before + 1);
    for (int i = 1; i <= view->targetCount(c.tool); ++i) {
        eng::Sprite* arrow = view->arrowFor(c.tool, i);
        EXPECT_TRUE(arrow->isVisible()) << i;
        EXPECT_EQ(arrow->getNumberOfRunningActions(), 1) << i;
    }
    const eng::Vec2 p{400, 400};
    game().move(p);
    EXPECT_EQ(tool(c.tool)->getPosition(), p + rubCase(c.tool).toolOffset);
    EXPECT_EQ(view->probeSprite()->getPosition(), p + rubCase(c.tool).probeOffset);
    EXPECT_EQ(view->probeSprite()->getScaleX(), c.scaleX);
    EXPECT_EQ(view->probeSprite()->getScaleY(), c.scaleY);

    // The release sends the tool home in 0.3 s and gives the probe its own scale again.
    game().up(p);
    EXPECT_FALSE(view->isToolHeld());
    EXPECT_EQ(view->arrowFor(c.tool, 1)->isVisible(), c.arrowsAfterRelease);
    EXPECT_EQ(view->probeSprite()->getScaleX(), 0.5f);
    EXPECT_EQ(view->probeSprite()->getScaleY(), 0.5f);
    game().wait(0.3);
    EXPECT_EQ(tool(c.tool)->getPosition(), kToolHomes[c.tool - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, CleaningRubTest,
    ::testing::Values(ProbeCase{1, 0.5f, 1.5f, false}, ProbeCase{2, 0.5f, 1.5f, false},
                      ProbeCase{3, 4, 1.5f, false}, ProbeCase{5, 4, 1.5f, true}),
    [](const auto& param) { return "Tool" + std::to_string(param.param.tool); });

TEST_F(CleaningTest, ArrowsBobOverTheirTargets) {
    start();
    grab(1);
    eng::Sprite* arrow = view->arrowFor(1, 1);
    const eng::Vec2 web = view->cobwebSprite()->getPosition();
    EXPECT_TRUE(arrow->isVisible());
    game().wait(0.5 - 1.0 / 60);  // the grab's own frame counts
    EXPECT_EQ(arrow->getPosition(), (web + eng::Vec2{30, 40}));
    game().wait(0.5);
    EXPECT_EQ(arrow->getPosition(), (web + eng::Vec2{10, 20}));
}

// However far or short each move goes, each overlapping event takes the same opacity: the cobweb
// is clean at its 254th overlapping move, a patch at its 128th.
TEST_F(CleaningTest, RubbingCountsOverlappingMoveEventsNotDistance) {
    start();
    grab(1);
    const eng::Vec2 web = fingerOn(1, 1);
    game().move(web + eng::Vec2{400, 0});  // off the cobweb: no fade
    EXPECT_EQ(view->cobwebSprite()->getOpacity(), 255);
    rub(web, 253);
    EXPECT_EQ(view->cobwebSprite()->getOpacity(), 2);
    EXPECT_EQ(eventBursts(), 0);
    game().move(web);
    EXPECT_EQ(view->cobwebSprite()->getOpacity(), 0);
    EXPECT_EQ(view->cobwebSprite()->getScaleX(), 0);
    EXPECT_FALSE(view->arrowFor(1, 1)->isVisible());
    game().frames(1);
    EXPECT_EQ(eventBursts(), 1);
    game().up(web);

    // Patches: standing still, creeping by one unit, or sweeping 30 units across: all alike.
    constexpr float kSteps[] = {0, 1, 30};
    grab(2);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(kSteps[i - 1]);
        eng::Sprite* patch = target(2, i);
        const eng::Vec2 centre = fingerOn(2, i);
        for (int k = 0; k < 127; ++k)
            game().move(centre + eng::Vec2{k % 2 ? kSteps[i - 1] / 2 : -kSteps[i - 1] / 2, 0});
        EXPECT_EQ(patch->getOpacity(), 1);
        EXPECT_EQ(patch->getScaleX(), 1);
        game().move(centre);
        EXPECT_EQ(patch->getScaleX(), 0);
        EXPECT_EQ(view->doneWith(2), i);
    }
}

// One move over the place where patches 1 and 2 overlap fades both; once patch 1 is clean its
// old place is skipped while patch 2 goes on fading, and its count rises once.
TEST_F(CleaningTest, AProbeOverTwoPatchesFadesBothAndCleanPatchesAreSkipped) {
    start();
    playTo(2);
    grab(2);
    const eng::Vec2 both = fingerFor(2, kTwoPatches);
    rub(both, 1);
    EXPECT_EQ(target(2, 1)->getOpacity(), 253);
    EXPECT_EQ(target(2, 2)->getOpacity(), 253);
    EXPECT_EQ(target(2, 3)->getOpacity(), 255);

    // Patch 2 alone a little further, then both together again until both are clean.
    rub(fingerFor(2, target(2, 2)->getPosition()), 10);
    EXPECT_EQ(target(2, 1)->getOpacity(), 253);
    EXPECT_EQ(target(2, 2)->getOpacity(), 233);
    rub(both, 117);
    EXPECT_EQ(target(2, 1)->getOpacity(), 19);
    EXPECT_EQ(target(2, 2)->getScaleX(), 0);
    EXPECT_EQ(view->doneWith(2), 1);
    game().frames(1);
    const int burstsSoFar = eventBursts();
    rub(fingerOn(2, 2), 5);  // right over the clean patch's old centre
    rub(both, 9);
    EXPECT_EQ(target(2, 2)->getOpacity(), 0);
    EXPECT_EQ(target(2, 2)->getScaleX(), 0);
    EXPECT_EQ(target(2, 1)->getOpacity(), 1);
    EXPECT_EQ(view->doneWith(2), 1);
    game().frames(1);
    EXPECT_EQ(eventBursts(), burstsSoFar);

    // A release keeps the partial fade; the tool is back in play after the lock.
    game().up(both);
    EXPECT_EQ(target(2, 1)->getOpacity(), 1);
    grab(2);
    rub(both, 1);
    EXPECT_EQ(target(2, 1)->getScaleX(), 0);
    EXPECT_EQ(view->doneWith(2), 2);
}

// Each task's end: the held tool fades out in 0.2 s and is gone, the hold is over (the release
// does nothing), and the next tool slides home 0.2 s + 0.3 s later.
TEST_F(CleaningTest, EachRubbingTaskEndsByRetiringTheToolAndBringingTheNext) {
    start();
    struct Handover {
        int tool, next;
    };
    for (Handover h : {Handover{1, 2}, Handover{2, 3}, Handover{3, 4}}) {
        SCOPED_TRACE(h.tool);
        cleanAll(h.tool);
        EXPECT_FALSE(view->isToolHeld());
        const eng::Vec2 left = tool(h.tool)->getPosition();
        game().up(kEmptyFloor);
        EXPECT_EQ(view->backgroundSprite()->getNumberOfRunningActions(), 0);  // no release ran
        game().wait(0.2 - 2.0 / 60);
        EXPECT_EQ(tool(h.next)->getPosition(), kToolHomes[h.next - 1] + kOffStage);
        game().frames(1);
        EXPECT_EQ(tool(h.tool)->getOpacity(), 0);
        EXPECT_EQ(tool(h.tool)->getScaleX(), 0);
        EXPECT_EQ(tool(h.tool)->getPosition(), left);
        game().wait(0.3 - 2.0 / 60);
        EXPECT_NE(tool(h.next)->getPosition(), kToolHomes[h.next - 1]);
        game().frames(1);
        EXPECT_EQ(tool(h.next)->getPosition(), kToolHomes[h.next - 1]);
    }
    EXPECT_EQ(view->currentTool(), 4);
    EXPECT_EQ(view->binFrontSprite()->getPosition(), (eng::Vec2{536, 120}));
    EXPECT_EQ(view->doneWith(2), 5);
    EXPECT_EQ(view->doneWith(3), 4);
}

// A tool taken while it slides in stops where it is and follows the finger from the first move
// (it neither finishes its slide under the finger nor stays drawn at home); let go, it glides
// home like any other.
TEST_F(CleaningTest, AToolTakenWhileItSlidesInFollowsTheFingerAtOnce) {
    start();
    cleanAll(1);
    game().up(kEmptyFloor);
    game().wait(0.35);  // tool 2 is half way home
    const eng::Vec2 sliding = tool(2)->getPosition();
    ASSERT_NE(sliding, kToolHomes[1]);
    ASSERT_NE(sliding, kToolHomes[1] + kOffStage);
    game().down(sliding);
    ASSERT_TRUE(view->isToolHeld());
    ASSERT_EQ(view->currentTool(), 2);
    EXPECT_EQ(tool(2)->getNumberOfRunningActions(), 0) << "the slide stops when it is taken";
    const eng::Vec2 finger{300, 400};
    game().move(finger);
    game().frames(30);  // longer than what was left of the slide
    EXPECT_EQ(tool(2)->getPosition(), finger + rubCase(2).toolOffset);
    game().up(finger);
    game().wait(1);
    EXPECT_EQ(tool(2)->getPosition(), kToolHomes[1]);
}

TEST_F(CleaningTest, ToolsCannotBePickedForPointFourSecondsAfterAReleaseNorWhileFading) {
    start();
    grab(1);
    game().up(kEmptyFloor);
    const int before = picks();
    game().wait(0.3);  // the tool is home again, the lock still runs
    game().tap(GameDriver::center(tool(1)));
    EXPECT_EQ(picks(), before);
    EXPECT_FALSE(view->isToolHeld());
    game().wait(0.1 - 2.0 / 60);
    game().down(GameDriver::center(tool(1)));
    EXPECT_EQ(picks(), before + 1);
    EXPECT_TRUE(view->isToolHeld());

    // The cobweb done, tool 1 is fading where it was left: a tap on it takes nothing.
    for (int k = 0; k < 254; ++k) game().move(fingerOn(1, 1));
    game().up(kEmptyFloor);
    ASSERT_LT(tool(1)->getOpacity(), 255);
    ASSERT_GT(tool(1)->getScaleX(), 0);
    game().down(GameDriver::center(tool(1)));
    EXPECT_FALSE(view->isToolHeld());
    EXPECT_EQ(picks(), before + 1);
}

// Litter: nothing to take before the bin is home; a piece let go beside the mouth glides home
// and its arrow shows again; a piece in the mouth drops behind the bin front and cannot be taken
// again; five binned send the bin away and bring tool 5.
TEST_F(CleaningTest, LitterGoesIntoTheBinOneAtATime) {
    start();
    playTo(3);
    cleanAll(3);
    game().up(kEmptyFloor);
    game().wait(0.3);  // the bin is still on its way
    game().down(GameDriver::center(target(4, 1)));
    EXPECT_FALSE(view->isToolHeld());
    game().up(GameDriver::center(target(4, 1)));
    game().wait(0.2);
    ASSERT_EQ(tool(4)->getPosition(), kToolHomes[3]);

    // Taking the bin itself shows the arrows of all five pieces; letting it go hides them.
    game().down(GameDriver::center(tool(4)));
    for (int i = 1; i <= CleaningView::kLitter; ++i) EXPECT_TRUE(view->arrowFor(4, i)->isVisible());
    game().up(GameDriver::center(tool(4)));
    EXPECT_FALSE(view->arrowFor(4, 1)->isVisible());
    game().wait(0.4);

    eng::Sprite* piece = target(4, 2);
    const int tapsBefore = taps();
    game().down(GameDriver::center(piece));
    EXPECT_EQ(taps(), tapsBefore + 1);
    EXPECT_TRUE(view->isToolHeld());
    EXPECT_EQ(view->pickedLitter(), 2);
    EXPECT_FALSE(view->arrowFor(4, 2)->isVisible());
    game().move(kBesideMouth);
    EXPECT_EQ(piece->getPosition(), kBesideMouth);
    game().up(kBesideMouth);
    EXPECT_TRUE(view->arrowFor(4, 2)->isVisible());
    game().wait(0.3 - 1.0 / 60);
    EXPECT_EQ(piece->getPosition(), kLitterHomes[1]);

    game().down(GameDriver::center(piece));
    game().move(kMouth);
    EXPECT_FALSE(view->isToolHeld());
    EXPECT_EQ(view->doneWith(4), 1);
    EXPECT_EQ(piece->getPosition(), (eng::Vec2{535, 228}));
    EXPECT_EQ(piece->getOpacity(), 250);
    EXPECT_EQ(piece->getTag(), 0);
    EXPECT_GT(view->binFrontSprite()->getLocalZOrder(), piece->getLocalZOrder());
    game().up(kMouth);
    // Still on the mouth: a touch there does not take the binned piece again.
    game().down(GameDriver::center(piece));
    EXPECT_FALSE(view->isToolHeld());
    game().up(GameDriver::center(piece));
    game().wait(0.7);
    EXPECT_EQ(piece->getPosition(), (eng::Vec2{532, 61}));
    EXPECT_EQ(piece->getScaleX(), 0);
    EXPECT_FALSE(view->arrowFor(4, 2)->isVisible());  // no arrow for a binned piece
    EXPECT_EQ(view->doneWith(4), 1);

    for (int i : {1, 3, 4, 5}) game().drag(GameDriver::center(target(4, i)), kMouth, 2);
    EXPECT_EQ(view->doneWith(4), 6);
    game().wait(0.7 - 2.0 / 60);
    EXPECT_EQ(tool(4)->getOpacity(), 255);
    game().wait(0.2);
    EXPECT_EQ(tool(4)->getOpacity(), 0);
    EXPECT_EQ(tool(4)->getScaleX(), 0);
    EXPECT_EQ(view->binFrontSprite()->getScaleX(), 0);
    game().wait(0.3);
    EXPECT_EQ(tool(5)->getPosition(), kToolHomes[4]);
}

// A piece just binned is still dropping when the bin is taken and let go: it finishes its fall
// instead of gliding back into the room.
TEST_F(CleaningTest, ABinnedPieceFinishesItsFallWhenTheBinIsLetGo) {
    start();
    playTo(4);
    until([&] { return tool(4)->getPosition() == kToolHomes[3]; }, "the bin is home");
    game().drag(GameDriver::center(target(4, 5)), kMouth, 2);
    ASSERT_EQ(view->doneWith(4), 1);
    game().tap(GameDriver::center(tool(4)));  // take the bin, let go at once
    game().wait(0.7);
    EXPECT_EQ(target(4, 5)->getPosition(), (eng::Vec2{532, 61}));
    EXPECT_EQ(target(4, 5)->getScaleX(), 0);
}

// The bin itself can be taken while litter is open, and the last picked piece follows the finger;
// a binned piece does not: dragging the bin over its own mouth bins nothing twice. Once the fifth
// piece is in, the bin waits 0.7 s at full opacity before it fades; a tap on it then takes
// nothing, so no release can stop its exit and leave it standing without its front.
TEST_F(CleaningTest, BinnedLitterStaysBinnedAndTheBinLeavesWhateverIsTapped) {
    start();
    playTo(4);
    until([&] { return tool(4)->getPosition() == kToolHomes[3]; }, "the bin is home");
    game().drag(GameDriver::center(target(4, 5)), kMouth, 2);
    ASSERT_EQ(view->doneWith(4), 1);
    game().wait(0.4);
    game().down(GameDriver::center(tool(4)));
    ASSERT_TRUE(view->isToolHeld());
    for (int k = 1; k <= 4; ++k) game().move(kMouth + eng::Vec2{0, float(k)});
    EXPECT_EQ(view->doneWith(4), 1);
    game().up(kMouth);
    game().wait(0.7);
    EXPECT_EQ(target(4, 5)->getPosition(), (eng::Vec2{532, 61}));
    EXPECT_EQ(target(4, 5)->getScaleX(), 0);

    for (int i = 1; i <= 4; ++i) game().drag(GameDriver::center(target(4, i)), kMouth, 2);
    ASSERT_EQ(view->doneWith(4), 6);
    game().wait(0.3);
    const int picksBefore = picks();
    game().tap(GameDriver::center(tool(4)));
    EXPECT_EQ(picks(), picksBefore);
    EXPECT_FALSE(view->isToolHeld());
    game().wait(0.6);
    EXPECT_EQ(tool(4)->getScaleX(), 0);
    EXPECT_EQ(view->binFrontSprite()->getScaleX(), 0);
    game().wait(0.3);
    EXPECT_EQ(tool(5)->getPosition(), kToolHomes[4]);
}

// Task 6: before it, the fallen objects take no tap; then each is set right once, and the level
// completes once, on the third.
TEST_F(CleaningTest, FallenObjectsAreSetRightOnceEachAndTheLevelCompletesOnce) {
    start();
    game().tap(GameDriver::center(view->fallenObject(2)));
    EXPECT_EQ(view->objectsSetRight(), 0);
    EXPECT_EQ(taps(), 0);

    playTo(5);
    cleanAll(5);
    game().up(kEmptyFloor);
    for (int i = 1; i <= CleaningView::kFallen; ++i)
        EXPECT_EQ(view->fallenObject(i)->getNumberOfRunningActions(), 1);
    game().wait(1.9);
    EXPECT_EQ(view->fallenObject(1)->getScaleX(), 1);
    game().wait(0.2);
    EXPECT_LT(view->fallenObject(1)->getScaleX(), 1);  // the invitation pulse

    struct Upright {
        const char* picture;
        float rotation;
        eng::Vec2 at;
    };
    constexpr Upright kUpright[] = {
        {"CV_SideObj.png", 0, {77, 151}},
        {"CV_BrokenBell.png", -90, {845, 480}},
        {"CV_Agarbati.png", 120, {587, 194}},
    };
    const int tapsBefore = taps();
    setting_penal* panel = view->getSettingPanel();
    for (int i = 1; i <= CleaningView::kFallen; ++i) {
        SCOPED_TRACE(i);
        eng::Sprite* object = view->fallenObject(i);
        const eng::Vec2 fallenAt = GameDriver::center(object);
        game().tap(fallenAt);
        EXPECT_EQ(view->objectsSetRight(), i == 3 ? 4 : i);
        EXPECT_EQ(taps(), tapsBefore + i);
        EXPECT_EQ(object->getNumberOfRunningActions(), 0);
        EXPECT_EQ(object->getScaleX(), 1);
        EXPECT_EQ(object->getPictureName(), kUpright[i - 1].picture);
        EXPECT_EQ(object->getRotation(), kUpright[i - 1].rotation);
        EXPECT_EQ(object->getPosition(), kUpright[i - 1].at);
        if (i < 3) {
            // Tapping it again where it stands now counts nothing.
            game().tap(GameDriver::center(object));
            EXPECT_EQ(view->objectsSetRight(), i);
            EXPECT_EQ(taps(), tapsBefore + i);
            EXPECT_EQ(levelBursts(), 0);
        }
    }
    game().frames(1);
    EXPECT_EQ(levelBursts(), 1);
    game().wait(0.5);
    EXPECT_EQ(panel->rowButton(3)->getPosition(), (eng::Vec2{230, 620}));
    EXPECT_EQ(panel->rowButton(3)->getNumberOfRunningActions(), 1);  // the endless pulse

    for (int i = 1; i <= CleaningView::kFallen; ++i)
        game().tap(GameDriver::center(view->fallenObject(i)));
    game().frames(1);
    EXPECT_EQ(levelBursts(), 1);
    EXPECT_EQ(view->objectsSetRight(), 4);
    EXPECT_EQ(taps(), tapsBefore + 3);
}

// The back key holds the scene's update and timers and opens the exit popup; the tool already in
// the finger rubs on under it, but nothing new is picked; "no" hands them back and the cleaning
// goes on.
TEST_F(CleaningTest, BackKeyPausesTheSceneAndNoResumesTheCleaning) {
    start();
    grab(1);
    rub(fingerOn(1, 1), 10);
    game().back();
    ASSERT_NE(popup(), nullptr);
    EXPECT_TRUE(isExitShow);
    EXPECT_TRUE(eng::Scheduler::get().isHolding(view));
    rub(fingerOn(1, 1), 10);  // the finger that was down before the popup rubs on
    EXPECT_EQ(view->cobwebSprite()->getOpacity(), 235);
    game().up(kEmptyFloor);
    game().wait(0.5);
    const int before = picks();
    game().down(GameDriver::center(tool(1)));
    EXPECT_FALSE(view->isToolHeld());
    EXPECT_EQ(picks(), before);
    game().up(GameDriver::center(tool(1)));
    ASSERT_NE(popup(), nullptr);

    game().tap(popup()->noButton());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(isExitShow);
    EXPECT_FALSE(eng::Scheduler::get().isHolding(view));
    EXPECT_TRUE(view->isUpdateScheduled());
    grab(1);
    rub(fingerOn(1, 1), 1);
    EXPECT_EQ(view->cobwebSprite()->getOpacity(), 234);
}

// A piece of litter picked before the exit popup opened is carried on under it and binned; a
// touch that begins under the popup picks no other piece.
TEST_F(CleaningTest, LitterPickedBeforeTheExitPopupIsBinnedUnderIt) {
    start();
    playTo(4);
    until([&] { return tool(4)->getPosition() == kToolHomes[3]; }, "the bin is home");
    game().down(GameDriver::center(target(4, 1)));
    ASSERT_TRUE(view->isToolHeld());
    game().back();
    ASSERT_NE(popup(), nullptr);
    game().move(kMouth);
    EXPECT_EQ(view->doneWith(4), 1);
    game().up(kMouth);

    const eng::Vec2 second = GameDriver::center(target(4, 2));
    game().down(second);
    EXPECT_FALSE(view->isToolHeld());
    game().move(kMouth);
    game().up(kMouth);
    EXPECT_EQ(view->doneWith(4), 1);
    EXPECT_EQ(GameDriver::center(target(4, 2)), second);
}

}  // namespace
