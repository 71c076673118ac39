// Timers and per-frame updates: keyed timers where the first delay stands, delay 0 on the next
// frame and never inside the call, k-frame delays that take exactly k frames, repeating timers,
// cancelling, pausing and holding with the time left kept, timers dying with their node, and the
// order of the work inside one frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"
#include "engine/Scheduler.h"

namespace {

using enginetest::Probe;

// Measures timers in whole frames: a test notes frame() when it arms something, moves the engine
// on with step(n), and compares the frame a callback ran on with the expected one. A frame is a
// sixtieth of a second, so 0.5 s means 30 frames and 0.1 s means 6. Callbacks write to locals
// captured by reference, so a timer has to be spent, cancelled or gone with its node before those
// locals leave scope. The scheduler and dispatcher are reached through shared instances, so what
// one round of a loop leaves behind could reach the next.
class SchedulerTest : public enginetest::EngineTest {};

TEST_F(SchedulerTest, ArmingAPendingKeyDoesNothingAndTheFirstDelayStands) {
    auto* node = addNode();
    std::vector<std::string> fired;
    const int64_t start = frame();
    node->scheduleOnce([&] { fired.push_back("first@" + std::to_string(frame() - start)); }, 0.5f,
                       "k");
    step(10);
    // Were this to replace the pending timer, "second" would fire on frame 16; it is dropped, and
    // the first one still fires on frame 30.
    node->scheduleOnce([&] { fired.push_back("second"); }, 0.1f, "k");
    EXPECT_TRUE(node->isScheduled("k"));
    step(40);
    EXPECT_EQ(fired, (std::vector<std::string>{"first@30"}));
    EXPECT_FALSE(node->isScheduled("k"));

    // Once it has fired the key is free again, and keys belong to their node.
    auto* other = addNode();
    node->scheduleOnce([&] { fired.push_back("again"); }, 0.1f, "k");
    other->scheduleOnce([&] { fired.push_back("other"); }, 0.1f, "k");
    // All three are due six frames on and run in the order they were armed. The same key on
    // another node, or another key on the same node, is a separate timer.
    node->scheduleOnce([&] { fired.push_back("another key"); }, 0.1f, "k2");
    step(6);
    EXPECT_EQ(fired, (std::vector<std::string>{"first@30", "again", "other", "another key"}));
}

TEST_F(SchedulerTest, DelayZeroFiresOnTheNextFrameNeverInsideTheCall) {
    struct Case {
        const char* where;
        // Arms `arm` at some point of the next frame (or now, between frames).
        std::function<void(SchedulerTest*, Probe*, std::function<void()>)> plant;
    };
    // Each case arms from a different point of the frame, because a zero delay must mean the next
    // frame even when the timers of the current frame are still to run.
    const Case cases[] = {
        {"between frames", [](SchedulerTest*, Probe*, std::function<void()> arm) { arm(); }},
        {"in a touch handler",
         [](SchedulerTest*, Probe* p, std::function<void()> arm) {
             auto l = eng::TouchListener::create();
             l->onBegan = [arm](const eng::Touches&) { arm(); };
             p->addEventListener(l);
             touch(eng::TouchPhase::Began, {1, 1});
         }},
        {"in an action",
         [](SchedulerTest*, Probe* p, std::function<void()> arm) {
             p->runAction(eng::CallFunc::create(arm));
         }},
        {"in the per-frame update",
         [](SchedulerTest*, Probe* p, std::function<void()> arm) {
             p->onUpdate = [p, arm](float) {
                 // The update must run once only. On a second run it would move armedAt on, and by
                 // the third the zero timer would have fired, failing the check that it has not.
                 arm();
                 p->unscheduleUpdate();
             };
             p->scheduleUpdate();
         }},
        {"in a timer", [](SchedulerTest*, Probe* p,
                          std::function<void()> arm) { p->scheduleOnce(arm, 0, "outer"); }},
    };
    for (const Case& c : cases) {
        Probe* p = addProbe();
        int64_t armedAt = -1, firedAt = -1;
        // armedAt is read inside the callback, so the expectation holds whichever frame the case
        // really arms on. p is copied because the callback may run after plant has returned.
        c.plant(this, p, [&, p] {
            armedAt = frame();
            p->scheduleOnce([&] { firedAt = frame(); }, 0, "zero");
            EXPECT_EQ(firedAt, -1) << c.where << ": fired inside the call";
        });
        // The slowest case needs two frames: the outer timer fires on the first and the zero timer
        // it arms on the second.
        step(3);
        ASSERT_NE(armedAt, -1) << c.where;
        EXPECT_EQ(firedAt, armedAt + 1) << c.where;
        // The touch case sends Began and no end, so the touch is dropped here before the next case
        // begins its own.
        eng::EventDispatcher::get().resetTouches();
        p->removeFromParent();
    }
}

TEST_F(SchedulerTest, DelayOfKFramesFiresAfterExactlyKFramesWhateverFrameItIsArmedOn) {
    // The three frame lengths add up to exactly 50000 us, but a single frame can fall just short
    // of 1/60 s. With k = 1 and a next frame of 16666 us, a plain comparison with 16666.67 us
    // would fire one frame late.
    for (int k = 1; k <= 13; ++k) {
        for (int offset = 0; offset < 3; ++offset) {
            while (frame() % 3 != offset)
                step();  // each phase of the 16667, 16666, 16667 us pattern
            auto* node = addNode();
            int64_t firedAt = -1;
            const int64_t armedAt = frame();
            node->scheduleOnce([&] { firedAt = frame(); }, float(k) / 60.0f, "k");
            // The two extra frames let a late timer record its frame, so a failure shows how late
            // it was.
            step(k + 2);
            EXPECT_EQ(firedAt - armedAt, k) << k << " frames armed after frame " << armedAt;
            node->removeFromParent();
        }
    }
}

TEST_F(SchedulerTest, RepeatingTimerFiresAfterItsDelayThenEveryIntervalCountTimes) {
    struct Case {
        const char* what;
        float delay, interval;
        int times;
        std::vector<int> frames;  // after arming, within 120 frames
    };
    // Repeats are counted from the planned times, not from the frame that fired. With no delay and
    // 0.1 s between, the first run comes on frame 1 but the second on frame 6, not 7. The endless
    // case stops at 96 because its next run, 126, lies past the 120 frames stepped.
    const Case cases[] = {
        {"delay, interval and count", 0.5f, 0.2f, 3, {30, 42, 54}},
        {"no delay: first on the next frame", 0, 0.1f, 4, {1, 6, 12, 18}},
        {"interval 0: every frame", 0.25f, 0, 3, {15, 16, 17}},
        {"forever", 0.1f, 0.5f, eng::Node::kForever, {6, 36, 66, 96}},
        {"once", 0.2f, 1.0f, 1, {12}},
        {"zero times: never", 0.1f, 0.1f, 0, {}},
    };
    for (const Case& c : cases) {
        auto* node = addNode();
        std::vector<int> fired;
        const int64_t start = frame();
        // schedule takes the interval first and the delay after the count, not in the order of the
        // fields in Case.
        node->schedule([&] { fired.push_back(int(frame() - start)); }, c.interval, c.times, c.delay,
                       "tick");
        step(120);
        EXPECT_EQ(fired, c.frames) << c.what;
        // A timer that has used up its count frees its key, and a count of zero leaves nothing
        // pending, so only the endless one is still scheduled.
        EXPECT_EQ(node->isScheduled("tick"), c.times == eng::Node::kForever) << c.what;
        node->removeFromParent();
    }
}

TEST_F(SchedulerTest, TimerCanArmItsOwnKeyAgainFromItsCallback) {
    auto* node = addNode();
    std::vector<int> fired;
    const int64_t start = frame();
    std::function<void()> again = [&] {
        fired.push_back(int(frame() - start));
        // The key has to be free before the callback runs; otherwise this call would count as
        // arming a pending key and be ignored. The function refers to itself by reference, so it
        // must outlive the timer. It stops after three runs, on frames 6, 12 and 18.
        if (fired.size() < 3) node->scheduleOnce(again, 0.1f, "self");
    };
    node->scheduleOnce(again, 0.1f, "self");
    step(30);
    EXPECT_EQ(fired, (std::vector<int>{6, 12, 18}));
}

TEST_F(SchedulerTest, UnscheduleAllCallbacksStopsTimersAndTheUpdateButNotActions) {
    Probe* p = addProbe();
    int updates = 0, timers = 0;
    p->onUpdate = [&](float) { ++updates; };
    p->scheduleUpdate();
    p->schedule([&] { ++timers; }, 0, eng::Node::kForever, 0, "every frame");
    p->scheduleOnce([&] { ++timers; }, 0.5f, "later");
    p->runAction(eng::MoveTo::create(0.5f, {100, 0}));
    step(5);
    EXPECT_EQ(updates, 5);
    EXPECT_EQ(timers, 5);
    p->unscheduleAllCallbacks();
    EXPECT_FALSE(p->isUpdateScheduled());
    EXPECT_FALSE(p->isScheduled("later"));
    // Reaches frame 45, past frame 30 where both "later" and the half-second move are due, so a
    // timer that survived would show and the move has time to finish.
    step(40);
    EXPECT_EQ(updates, 5);
    EXPECT_EQ(timers, 5);
    EXPECT_EQ(p->getPositionX(), 100.0f) << "the action ran on";
}

TEST_F(SchedulerTest, PausedTimersKeepTheTimeTheyHaveLeft) {
    Probe* p = addProbe();
    int updates = 0;
    int64_t firedAt = -1;
    p->onUpdate = [&](float) { ++updates; };
    p->scheduleUpdate();
    const int64_t start = frame();
    p->scheduleOnce([&] { firedAt = frame(); }, 0.5f, "later");
    p->runAction(eng::MoveTo::create(1.0f, {60, 0}));
    step(10);
    p->pauseTimers();
    EXPECT_TRUE(p->areTimersPaused());
    // The pause covers frames 10 to 110. The timer was due on frame 30 and the one-second move
    // ends on frame 60, so both would be over by now if both had kept running.
    step(100);
    EXPECT_EQ(firedAt, -1);
    EXPECT_EQ(updates, 10) << "the update is held too";
    EXPECT_TRUE(p->isScheduled("later"));
    EXPECT_EQ(p->getPositionX(), 60.0f) << "actions are not timers";
    p->resumeTimers();
    // Stops on frame 129, one short of the due frame, to show that the timer is not early either.
    step(19);
    EXPECT_EQ(firedAt, -1);
    step();
    EXPECT_EQ(firedAt, start + 130) << "20 frames were left when it was paused";
    EXPECT_EQ(updates, 30);
}

// Holding keeps only what was pending at that moment: a timer armed while held runs as usual,
// a held key stays pending (arming it again does nothing), and release hands back the time left.
TEST_F(SchedulerTest, HoldingKeepsWhatWasPendingAndLetsLaterTimersRun) {
    Probe* p = addProbe();
    auto& scheduler = eng::Scheduler::get();
    int updates = 0;
    std::vector<std::string> fired;
    p->onUpdate = [&](float) { ++updates; };
    p->scheduleUpdate();
    const int64_t start = frame();
    // The label is captured by value because it is a parameter of this helper, which has returned
    // long before the timer runs.
    auto at = [&](const char* what) {
        return [&, what] {
            fired.push_back(std::string(what) + "@" + std::to_string(frame() - start));
        };
    };
    p->scheduleOnce(at("held"), 0.5f, "held");
    step(10);
    scheduler.hold(p);
    EXPECT_TRUE(scheduler.isHolding(p));
    // Armed on frame 10 with 12 frames to go, so it runs on frame 22 in the middle of the hold.
    p->scheduleOnce(at("armed while held"), 0.2f, "later");
    p->scheduleOnce(at("again"), 0.1f, "held");  // still pending: nothing new
    step(50);
    EXPECT_EQ(fired, (std::vector<std::string>{"armed while held@22"}));
    EXPECT_EQ(updates, 10) << "the update is held too";
    EXPECT_TRUE(p->isScheduled("held"));

    // Released on frame 60 with 20 of its 30 frames left, so the held timer fires on frame 80. The
    // update resumes as well: 10 runs before the hold and 20 after it make 30.
    scheduler.release(p);
    EXPECT_FALSE(scheduler.isHolding(p));
    step(20);
    EXPECT_EQ(fired, (std::vector<std::string>{"armed while held@22", "held@80"}))
        << "20 frames were left when it was held";
    EXPECT_EQ(updates, 30);

    // A held timer that is cancelled is gone; releasing a node that holds nothing is harmless.
    p->scheduleOnce(at("cancelled"), 0.1f, "gone");
    scheduler.hold(p);
    p->unschedule("gone");
    EXPECT_FALSE(p->isScheduled("gone"));
    scheduler.release(p);
    scheduler.release(p);
    // Long enough for the six-frame timer to have fired if release had brought it back.
    step(20);
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(SchedulerTest, TimersOfRemovedNodesDieWithThem) {
    Probe* p = addProbe();
    // A shared copy of the flag, so it can still be read after the probe itself is destroyed.
    std::shared_ptr<bool> gone = p->destroyed;
    bool fired = false;
    p->scheduleOnce([&] { fired = true; }, 0.1f, "later");
    p->schedule([&] { fired = true; }, 0, eng::Node::kForever, 0, "always");
    fired = false;
    p->removeFromParent();
    step(20);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(*gone) << "nothing keeps a removed node";
    // Counts the timers of the whole scheduler, so no entry for the removed node may linger even
    // if it would never fire.
    EXPECT_EQ(eng::Scheduler::get().timerCount(), 0u);

    // Taken out without cleanup, a timer waits, and goes on from where it was when back in.
    eng::RefPtr<Probe> q = addProbe();
    int64_t firedAt = -1;
    q->scheduleOnce([&] { firedAt = frame(); }, 0.5f, "later");
    step(10);
    // Passing false skips the cleanup that would cancel the timers. The RefPtr keeps the probe
    // alive while no parent holds it. Ten of its 30 frames have passed, so 20 remain once it is
    // back.
    q->removeFromParent(false);
    step(50);
    EXPECT_EQ(firedAt, -1);
    scene->addChild(q.get());
    const int64_t back = frame();
    step(25);
    EXPECT_EQ(firedAt, back + 20);
}

TEST_F(SchedulerTest, TimersArmedBeforeTheNodeRunsCountFromWhenItStarts) {
    eng::RefPtr<eng::Node> node = eng::Node::create();
    int64_t firedAt = -1;
    node->scheduleOnce([&] { firedAt = frame(); }, 0.25f, "later");
    // More than the 15 frames of the delay, which shows that no time is counted while the node is
    // outside the scene.
    step(40);
    EXPECT_EQ(firedAt, -1);
    scene->addChild(node.get());
    const int64_t added = frame();
    step(20);
    EXPECT_EQ(firedAt, added + 15);
}

TEST_F(SchedulerTest, OneFrameRunsInputThenActionsThenUpdatesThenTimersThenDraw) {
    std::vector<std::string> order;
    Probe* p = Probe::create("draw", &order);
    scene->addChild(p);
    auto l = eng::TouchListener::create();
    l->onBegan = [&](const eng::Touches&) { order.push_back("input"); };
    p->addEventListener(l);
    p->onUpdate = [&](float) { order.push_back("update"); };
    p->scheduleUpdate();
    // Update, timer and action are armed in a different order from the one expected below, so the
    // result comes from the phases of the frame and not from the order of arming.
    p->scheduleOnce([&] { order.push_back("timer"); }, 0, "t");
    p->runAction(eng::CallFunc::create([&] { order.push_back("action"); }));
    enginetest::NullRenderer renderer;
    eng::Renderer* before = eng::Director::get().getRenderer();
    eng::Director::get().setRenderer(&renderer);
    touch(eng::TouchPhase::Began, {2, 2});
    step();
    // The renderer is a local of this test, so the director must let go of it before the test
    // returns.
    eng::Director::get().setRenderer(before);
    EXPECT_EQ(order, (std::vector<std::string>{"input", "action", "update", "timer", "draw"}));
}

TEST_F(SchedulerTest, NodeRemovingItselfInsideItsOwnTimerOrUpdateIsSafe) {
    for (bool fromUpdate : {false, true}) {
        Probe* p = addProbe();
        std::shared_ptr<bool> gone = p->destroyed;
        bool checked = false;
        // Removal takes the node out of the scene and cancels its work while its own callback is
        // still running. The node must outlive that call, so gone is still false here and turns
        // true only by the end of the step.
        auto selfRemove = [&, p] {
            p->removeFromParent();
            p->setTag(9);  // still alive for the rest of the call (ASan)
            checked = p->getTag() == 9 && !*gone;
        };
        if (fromUpdate) {
            p->onUpdate = [selfRemove](float) { selfRemove(); };
            p->scheduleUpdate();
        } else {
            p->schedule(selfRemove, 0, eng::Node::kForever, 0, "self");
        }
        step();
        EXPECT_TRUE(checked) << fromUpdate;
        EXPECT_TRUE(*gone) << fromUpdate;
    }
}

}  // namespace
