// Actions against the fixed 1/60 s frame: an action of d seconds ends on frame round(d * 60)
// whatever frame it starts on, exactly on its end value, and leaves its node in that same step;
// eases, composites (leftover time, spawn, repeat), jump, rotate, scale and frame animations
// follow their formulas; handles stay safe; actions only run in the running scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"
#include "engine/ProgressTimer.h"
#include "engine/Sprite.h"

namespace {

using eng::Vec2;
using enginetest::Probe;

class ActionTest : public enginetest::EngineTest {};

TEST_F(ActionTest, MoveToEndsExactlyOnItsTargetOnTheFrameItShouldWhateverFrameItStartsOn) {
    struct Case {
        float seconds;
        int framesToEnd;
    };
    // Durations of k frames where k is not a multiple of 3 are the ones that sum to a
    // microsecond less on some start frames.
    const Case cases[] = {{0.5f, 30},    {1.0f, 60},    {0.3f, 18},    {0.1f, 6},
                          {1 / 60.f, 1}, {4 / 60.f, 4}, {7 / 60.f, 7}, {13 / 60.f, 13},
                          {2 / 60.f, 2}, {0.0f, 1}};
    // Several durations are not whole microseconds, and the 0 s case still takes one step, so it
    // is expected to be over after the first frame.
    for (Case c : cases) {
        for (int offset = 0; offset < 3; ++offset) {
            // Three frames last 50000 us in total, but four frames last 66667 us from the first
            // phase and 50000 + 16666 = 66666 us from the second. An action of 4/60 s must end on
            // its fourth frame in both cases.
            while (frame() % 3 != offset)
                step();  // each phase of the 16667, 16666, 16667 us pattern
            auto* node = addNode();
            node->setPosition(10, 20);
            // 313.37 has no exact binary form, so start plus distance may miss it by a rounding
            // step. The exact comparison below holds only if the last step gives the target
            // itself.
            node->runAction(eng::MoveTo::create(c.seconds, {313.37f, -7.5f}));
            const std::string what =
                std::to_string(c.seconds) + "s from frame " + std::to_string(frame());
            // An action of one frame has no earlier frame in which it could be seen running.
            if (c.framesToEnd > 1) {
                step(c.framesToEnd - 1);
                EXPECT_EQ(node->getNumberOfRunningActions(), 1) << what;
                EXPECT_NE(node->getPositionX(), 313.37f) << what;
            }
            step();
            EXPECT_EQ(node->getNumberOfRunningActions(), 0) << what;
            EXPECT_EQ(node->getPositionX(), 313.37f) << what;
            EXPECT_EQ(node->getPositionY(), -7.5f) << what;
            node->removeFromParent();
        }
    }
}

TEST_F(ActionTest, IntervalActionsSetTheirEndValueExactlyAndLeaveInTheSameStep) {
    // Each case brings a factory instead of an action, so the action is made just before it is run
    // on its node, and a check that tells whether the node has reached the end value.
    struct Case {
        const char* what;
        std::function<eng::Action*()> make;
        std::function<bool(eng::Node*)> atEnd;
    };
    // Made before the loop and added to the scene only in its own case, so a strong reference has
    // to keep it alive until then.
    eng::RefPtr<eng::ProgressTimer> bar = eng::ProgressTimer::create(eng::Sprite::create());
    const Case cases[] = {
        {"move by",
         [] {
             return eng::MoveBy::create(0.25f, {0.1f, 0.7f});
         },
         [](eng::Node* n) {
             return n->getPosition() == Vec2{10 + 0.1f, 20 + 0.7f};
         }},
        {"scale to", [] { return eng::ScaleTo::create(0.25f, 0.37f); },
         [](eng::Node* n) { return n->getScaleX() == 0.37f && n->getScaleY() == 0.37f; }},
        {"rotate to", [] { return eng::RotateTo::create(0.25f, 33.3f); },
         [](eng::Node* n) { return n->getRotation() == 33.3f; }},
        {"rotate by", [] { return eng::RotateBy::create(0.25f, 0.3f); },
         [](eng::Node* n) { return n->getRotation() == 5 + 0.3f; }},
        {"fade to", [] { return eng::FadeTo::create(0.25f, 77); },
         [](eng::Node* n) { return n->getOpacity() == 77; }},
        {"fade out", [] { return eng::FadeOut::create(0.25f); },
         [](eng::Node* n) { return n->getOpacity() == 0; }},
        {"jump to",
         [] {
             return eng::JumpTo::create(0.25f, {3.3f, 4.4f}, 50, 3);
         },
         [](eng::Node* n) {
             return n->getPosition() == Vec2{3.3f, 4.4f};
         }},
        {"progress to", [] { return eng::ProgressTo::create(0.25f, 66.6f); },
         [](eng::Node* n) {
             return static_cast<eng::ProgressTimer*>(n)->getPercentage() == 66.6f;
         }},
        {"eased back in",
         [] {
             return eng::EaseBackIn::create(eng::MoveTo::create(0.25f, {1.1f, 2.2f}));
         },
         [](eng::Node* n) {
             return n->getPosition() == Vec2{1.1f, 2.2f};
         }},
        {"eased back out",
         [] {
             return eng::EaseBackOut::create(eng::MoveTo::create(0.25f, {1.1f, 2.2f}));
         },
         [](eng::Node* n) {
             return n->getPosition() == Vec2{1.1f, 2.2f};
         }},
        {"eased elastic out",
         [] {
             return eng::EaseElasticOut::create(eng::MoveTo::create(0.25f, {1.1f, 2.2f}));
         },
         [](eng::Node* n) {
             return n->getPosition() == Vec2{1.1f, 2.2f};
         }},
    };
    for (const Case& c : cases) {
        // Only the progress action needs a timer as its node, since its check casts to that type.
        // The choice is made by the label, so the label here and the one in the table must stay
        // the same.
        eng::Node* node = std::string(c.what) == "progress to" ? bar.get() : eng::Node::create();
        scene->addChild(node);
        // The checks of "move by" and "rotate by" contain these start values, 10, 20 and 5. Change
        // them in both places, or those two cases fail.
        node->setPosition(10, 20);
        node->setRotation(5);
        node->runAction(c.make());
        // One frame short of the end, to prove that the check is false before the last step and
        // that the action is still counted.
        step(14);
        EXPECT_FALSE(c.atEnd(node)) << c.what << " ended early";
        EXPECT_EQ(node->getNumberOfRunningActions(), 1) << c.what;
        step();  // frame 15 = 0.25 s
        EXPECT_TRUE(c.atEnd(node)) << c.what;
        EXPECT_EQ(node->getNumberOfRunningActions(), 0) << c.what;
        node->removeFromParent();
    }
}

TEST_F(ActionTest, EasesAreExactlyZeroAndOneAtTheEndsAndFollowTheirFormulas) {
    struct Curve {
        const char* what;
        std::function<float(float)> f;
    };
    // elasticOut has a second parameter, the period, with a default value. A function object
    // cannot fill in a default, so a lambda makes the call.
    const Curve curves[] = {
        {"back in", eng::ease::backIn},
        {"back out", eng::ease::backOut},
        {"elastic out", [](float t) { return eng::ease::elasticOut(t); }},
        {"elastic out, period 0.45", [](float t) { return eng::ease::elasticOut(t, 0.45f); }},
    };
    for (const Curve& c : curves) {
        // Elastic out needs its end value set apart from its formula: at t = 1 with a period of
        // 0.3 the formula gives 1 + 2^-10 * 0.5, about 1.0005. Without an exact 1 an eased action
        // would stop beside its target.
        EXPECT_EQ(c.f(0.0f), 0.0f) << c.what;
        EXPECT_EQ(c.f(1.0f), 1.0f) << c.what;
    }
    struct Point {
        const char* what;
        std::function<float(float)> f;
        float t;
        float expected;
    };
    // back in: t^2 (2.70158 t - 1.70158); back out: 1 - backIn(1 - t);
    // elastic out: 2^(-10 t) sin((t - p/4) 2 pi / p) + 1.
    const Point points[] = {
        {"back in", eng::ease::backIn, 0.25f, -0.0641366f},
        {"back in", eng::ease::backIn, 0.5f, -0.0876975f},
        {"back in", eng::ease::backIn, 0.75f, 0.1825903f},
        {"back out", eng::ease::backOut, 0.25f, 0.8174097f},
        {"back out", eng::ease::backOut, 0.5f, 1.0876975f},
        {"back out", eng::ease::backOut, 0.75f, 1.0641366f},
        {"elastic out", [](float t) { return eng::ease::elasticOut(t); }, 0.1f, 1.25f},
        {"elastic out", [](float t) { return eng::ease::elasticOut(t); }, 0.225f, 1.0f},
        {"elastic out", [](float t) { return eng::ease::elasticOut(t); }, 0.3f, 0.875f},
        {"elastic out", [](float t) { return eng::ease::elasticOut(t); }, 0.5f, 1.015625f},
        {"elastic out, period 0.4", [](float t) { return eng::ease::elasticOut(t, 0.4f); }, 0.2f,
         1.25f},
    };
    // Two rows worked out: back in at 0.5 is 0.25 * (1.35079 - 1.70158) = -0.0876975. Elastic out
    // at 0.1 with the default period of 0.3 is 2^-1 * sin(30 degrees) + 1 = 1.25. The tolerance
    // only covers float rounding.
    for (const Point& p : points)
        EXPECT_NEAR(p.f(p.t), p.expected, 2e-5f) << p.what << " at " << p.t;
}

TEST_F(ActionTest, EasedMoveFollowsItsCurveOnTheWay) {
    struct Case {
        const char* what;
        // Wraps the move it is given, so the same linear move from 0 to 100 runs under each curve.
        std::function<eng::Action*(eng::IntervalAction*)> ease;
        int frames;  // of 60 (one second)
        float x;     // of a move from 0 to 100
    };
    const Case cases[] = {
        {"back in dips below the start",
         [](eng::IntervalAction* a) { return eng::EaseBackIn::create(a); }, 30, -8.76975f},
        {"back out overshoots", [](eng::IntervalAction* a) { return eng::EaseBackOut::create(a); },
         30, 108.76975f},
        {"elastic out overshoots early",
         [](eng::IntervalAction* a) { return eng::EaseElasticOut::create(a); }, 6, 125.0f},
    };
    for (const Case& c : cases) {
        auto* node = addNode();
        node->runAction(c.ease(eng::MoveTo::create(1.0f, {100, 0})));
        step(c.frames);
        // The position is 100 times the eased value at frames / 60. Frame 6 is t = 0.1, where
        // elastic out gives 1.25, hence 125, beyond the target while the move is still running.
        EXPECT_NEAR(node->getPositionX(), c.x, 2e-3f) << c.what;
        step(60 - c.frames);
        EXPECT_EQ(node->getPositionX(), 100.0f) << c.what;
        EXPECT_EQ(node->getNumberOfRunningActions(), 0) << c.what;
    }
}

TEST_F(ActionTest, SequenceCarriesLeftoverTimeIntoTheNextStep) {
    auto* node = addNode();
    node->runAction(eng::Sequence::create(
        {eng::MoveBy::create(0.11f, {100, 0}), eng::MoveBy::create(0.11f, {100, 0})}));
    const int64_t start = frame();
    step(7);  // about 116667 us: the second move already had the last 6667 us of this frame
    // Seven frames last 116666 or 116667 us depending on the phase they start in, so the expected
    // position is computed from the time that really passed. A leftover of 6667 us puts x at about
    // 106.06.
    const float leftover = float(elapsedSince(start) - 110000);
    // Makes sure that the frame really crosses the border between the two moves; without a
    // leftover the next check would prove nothing.
    EXPECT_GT(leftover, 6000);
    EXPECT_NEAR(node->getPositionX(), 100 + 100 * leftover / 110000.0f, 1e-4f);
    step(6);  // about 216667 us
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    step();  // about 233333 us >= 220000 us
    EXPECT_EQ(node->getPositionX(), 200.0f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);

    // Five delays of 5 ms fit in two frames; each taking a frame of its own would need five.
    int calls = 0;
    std::vector<eng::Action*> steps;
    // The delays add up to 25000 us, which is more than one frame of about 16667 us and less than
    // two.
    for (int i = 0; i < 5; ++i) steps.push_back(eng::DelayTime::create(0.005f));
    // Together the two calls reveal their order: adding first gives 1 and then 10, while
    // multiplying first would give 0 and then 1.
    steps.push_back(eng::CallFunc::create([&] { ++calls; }));
    steps.push_back(eng::CallFunc::create([&] { calls *= 10; }));
    node->runAction(eng::Sequence::create(steps));
    step();
    EXPECT_EQ(calls, 0);
    step();
    EXPECT_EQ(calls, 10) << "both calls, in order, in the frame the delays end";
}

TEST_F(ActionTest, SpawnRunsItsActionsTogetherAndEndsWithTheLongest) {
    auto* node = addNode();
    int after = 0;
    node->runAction(eng::Sequence::create(
        {eng::Spawn::create({eng::MoveTo::create(0.5f, {100, 0}), eng::ScaleTo::create(1.0f, 2)}),
         eng::CallFunc::create([&] { after = int(frame()); })}));
    const int64_t start = frame();
    // A quarter of a second is half of the move, so x is 50, but only a quarter of the scaling
    // from 1 to 2, so the scale is 1.25.
    step(15);
    EXPECT_NEAR(node->getPositionX(), 50, 1e-3f);
    EXPECT_NEAR(node->getScaleX(), 1.25f, 1e-4f);
    step(15);
    EXPECT_EQ(node->getPositionX(), 100.0f);
    EXPECT_NEAR(node->getScaleX(), 1.5f, 1e-4f);
    // The move has ended, but the node counts the outer sequence as one action, and that waits for
    // the scaling.
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    step(30);
    EXPECT_EQ(node->getScaleX(), 2.0f);
    EXPECT_EQ(after, start + 60) << "the next step starts when the longest one ends";
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(ActionTest, RepeatRunsItsActionTheGivenNumberOfTimes) {
    auto* node = addNode();
    std::vector<int64_t> at;
    node->runAction(eng::Repeat::create(
        eng::Sequence::create({eng::MoveBy::create(0.1f, {10, 0}),
                               eng::CallFunc::create([&] { at.push_back(frame()); })}),
        3));
    // Taken after runAction and before any step, so frame numbers relative to it count the steps
    // of the action itself.
    const int64_t start = frame();
    // More than the 18 frames needed, so that a fourth round would show up in the list and in the
    // position.
    step(40);
    EXPECT_EQ(at, (std::vector<int64_t>{start + 6, start + 12, start + 18}));
    // Each round of the relative move starts where the previous one ended, so three rounds of 10
    // reach 30.
    EXPECT_EQ(node->getPositionX(), 30.0f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);

    // A body that takes no time runs all its rounds in one step.
    int calls = 0;
    // The count bounds the loop, so running all rounds in one step is possible here; the endless
    // repeat in the next test is held to one round per frame instead.
    node->runAction(eng::Repeat::create(eng::CallFunc::create([&] { ++calls; }), 4));
    step();
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(ActionTest, RepeatForeverKeepsItsRhythmUntilStopped) {
    auto* node = addNode();
    std::vector<int64_t> at;
    const eng::ActionHandle h = node->runAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::DelayTime::create(0.5f), eng::CallFunc::create([&] { at.push_back(frame()); })})));
    const int64_t start = frame();
    // 150 frames are five laps of half a second. The fifth ends on the very last frame and must be
    // counted, and the equal distances of 30 show that no time is lost from lap to lap.
    step(150);
    EXPECT_EQ(at,
              (std::vector<int64_t>{start + 30, start + 60, start + 90, start + 120, start + 150}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    node->stopAction(h);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    // Long enough for two more laps, so a repeat that had survived the stop would add to the list.
    step(60);
    EXPECT_EQ(at.size(), 5u);

    // A body without duration runs once per frame; it cannot spin.
    int calls = 0;
    node->runAction(eng::RepeatForever::create(eng::CallFunc::create([&] { ++calls; })));
    step(3);
    EXPECT_EQ(calls, 3);
}

TEST_F(ActionTest, JumpToMovesXLinearlyAndYLinearlyPlusTheJumpArc) {
    auto* node = addNode();
    const float height = 50;
    node->runAction(eng::JumpTo::create(1.0f, {100, 40}, height, 2));
    struct Point {
        int frames;  // t = frames / 60
        float t;
    };
    // The points give frames since the start, so each round steps only by the difference to the
    // previous point.
    int done = 0;
    for (Point p : {Point{6, 0.1f}, Point{15, 0.25f}, Point{20, 1 / 3.0f}, Point{30, 0.5f},
                    Point{45, 0.75f}, Point{54, 0.9f}}) {
        step(p.frames - done);
        done = p.frames;
        // Two jumps in one second make t * 2 the number of jumps done so far, and its fraction the
        // place within the current one. At t = 0.25 the fraction is 0.5, the top: 10 + 50 = 60. At
        // t = 0.5 it is 0, a landing on the straight line at y = 20.
        const float f = std::fmod(p.t * 2, 1.0f);  // the fraction within the current jump
        EXPECT_NEAR(node->getPositionX(), 100 * p.t, 1e-3f) << p.t;
        EXPECT_NEAR(node->getPositionY(), 40 * p.t + height * 4 * f * (1 - f), 1e-3f) << p.t;
    }
    // Checks the last point of the list, frame 54, against plain numbers: 36 + 32 = 68. It depends
    // on that point staying last.
    EXPECT_NEAR(node->getPositionY(), 36 + 50 * 4 * 0.8f * 0.2f, 1e-3f);  // t 0.9: f 0.8
    step(60 - done);
    EXPECT_EQ(node->getPosition(), (Vec2{100, 40}));
}

TEST_F(ActionTest, RotateToTurnsLinearlyWithoutWrapping) {
    struct Case {
        float from, to;
        float quarter, half;
    };
    const Case cases[] = {
        {0, 720, 180, 360},     // turns twice
        {350, 10, 265, 180},    // the long way back, not 20 degrees forward
        {0, -90, -22.5f, -45},  // anticlockwise
        {-400, 400, -200, 0},
    };
    // The angle moves by the plain difference of the two numbers. From 350 to 10 that is -340 in a
    // second, so a quarter of the way is 350 - 85 = 265 and half is 180. Values outside 0 to 360
    // are kept as they are.
    for (Case c : cases) {
        auto* node = addNode();
        node->setRotation(c.from);
        node->runAction(eng::RotateTo::create(1.0f, c.to));
        step(15);
        EXPECT_NEAR(node->getRotation(), c.quarter, 1e-3f) << c.from << " to " << c.to;
        step(15);
        EXPECT_NEAR(node->getRotation(), c.half, 1e-3f) << c.from << " to " << c.to;
        step(30);
        EXPECT_EQ(node->getRotation(), c.to);
    }
}

TEST_F(ActionTest, ScaleToSetsBothAxesOrEachGivenOne) {
    struct Case {
        const char* what;
        float fromX, fromY;
        std::function<eng::Action*()> make;
        float midX, midY, toX, toY;
    };
    const Case cases[] = {
        {"one scale for both", 1, 3, [] { return eng::ScaleTo::create(0.5f, 2); }, 1.5f, 2.5f, 2,
         2},
        {"separate scales", 1, 1, [] { return eng::ScaleTo::create(0.5f, 2, 0.5f); }, 1.5f, 0.75f,
         2, 0.5f},
        {"to zero", 2, 4, [] { return eng::ScaleTo::create(0.5f, 0); }, 1, 2, 0, 0},
    };
    // Each axis goes from its own start to its own end. With one scale of 2 for both, x from 1 is
    // at 1.5 halfway and y from 3 is at 2.5.
    for (const Case& c : cases) {
        auto* node = addNode();
        node->setScale(c.fromX, c.fromY);
        node->runAction(c.make());
        step(15);
        EXPECT_NEAR(node->getScaleX(), c.midX, 1e-4f) << c.what;
        EXPECT_NEAR(node->getScaleY(), c.midY, 1e-4f) << c.what;
        step(15);
        EXPECT_EQ(node->getScaleX(), c.toX) << c.what;
        EXPECT_EQ(node->getScaleY(), c.toY) << c.what;
    }
}

TEST_F(ActionTest, AnimateShowsFrameIAtIDelayAndEndsOnTheLastFrame) {
    struct Case {
        float delay;
        int framesPerPicture;  // delay * 60
    };
    for (Case c : {Case{0.1f, 6}, Case{0.05f, 3}, Case{1 / 60.0f, 1}, Case{4 / 60.0f, 4}}) {
        const std::vector<std::string> names = {"anim0.png", "anim1.png", "anim2.png", "anim3.png"};
        for (const std::string& n : names) enginetest::picture(n, 8, 8);
        auto* sprite = eng::Sprite::create();
        scene->addChild(sprite);
        sprite->runAction(eng::Animate::create(names, c.delay));
        const int total = 4 * c.framesPerPicture;
        // Runs five frames past the end to show that the last picture stays once the action is
        // gone.
        for (int k = 1; k <= total + 5; ++k) {
            step();
            // After k frames, k / framesPerPicture pictures' worth of time has passed.
            const size_t shown = std::min<size_t>(3, size_t(k / c.framesPerPicture));
            // With six frames a picture, frame 5 still shows picture 0 and frame 6 shows picture
            // 1. On frame 24 the division gives 4, one past the list, which is why the index is
            // limited to 3.
            EXPECT_EQ(sprite->getPictureName(), names[shown]) << c.delay << " after " << k;
            // The action lasts until the last picture has had its full delay: with six frames a
            // picture that one appears on frame 18, and the action leaves on frame 24.
            EXPECT_EQ(sprite->getNumberOfRunningActions(), k < total ? 1 : 0)
                << c.delay << " after " << k;
        }
        sprite->removeFromParent();
    }
}

// A looping animation shows picture i of lap n at (n * lap + i * delay), the lap boundary
// included: the next lap's first picture appears on the frame the lap begins, for a repeat as
// for a repeat-forever.
TEST_F(ActionTest, LoopedAnimationShowsTheFirstPictureOnTheFrameItsLapBegins) {
    const std::vector<std::string> names = {"lap0.png", "lap1.png"};
    for (const std::string& n : names) enginetest::picture(n, 8, 8);
    for (bool forever : {true, false}) {
        auto* sprite = eng::Sprite::create();
        scene->addChild(sprite);
        auto* lap = eng::Animate::create(names, 0.3f);  // 18 frames a picture, 36 a lap
        // The two branches have different pointer types, so one is cast to the common base to give
        // the conditional a type.
        sprite->runAction(forever ? static_cast<eng::Action*>(eng::RepeatForever::create(lap))
                                  : eng::Repeat::create(lap, 3));
        // Stops before frame 108, where the repeat of three laps would end, so both kinds of
        // repeat can share one expectation.
        for (int k = 1; k <= 100; ++k) {
            step();
            // On frame 36 this is 0, so the last picture of the finished lap must not stay for one
            // more frame; on frame 54 it is 1 again.
            const size_t want = size_t((k % 36) / 18);
            EXPECT_EQ(sprite->getPictureName(), names[want])
                << (forever ? "forever" : "repeat") << " after " << k;
        }
        sprite->removeFromParent();
    }
}

TEST_F(ActionTest, AnimateUnderAnEaseShowsTheFrameOfTheEasedTime) {
    const std::vector<std::string> names = {"anim0.png", "anim1.png", "anim2.png", "anim3.png"};
    for (const std::string& n : names) enginetest::picture(n, 8, 8);
    auto* sprite = eng::Sprite::create();
    scene->addChild(sprite);
    auto* animate = eng::Animate::create(names, 0.1f);
    // The picture is the whole part of four times the eased time. At t = 0.5 the square is 0.25,
    // which gives exactly 1; at t = 0.75 it is 0.5625, which gives 2.25 and so picture 2. Without
    // the ease those would be pictures 2 and 3.
    sprite->runAction(eng::EaseAction::create(animate, [](float t) { return t * t; }));
    step(12);  // t 0.5, eased 0.25: the second picture
    EXPECT_EQ(sprite->getPictureName(), "anim1.png");
    step(6);  // t 0.75, eased 0.5625
    EXPECT_EQ(sprite->getPictureName(), "anim2.png");
    step(6);
    EXPECT_EQ(sprite->getPictureName(), "anim3.png");
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
}

TEST_F(ActionTest, RemoveSelfTakesTheNodeOutAndItDiesAfterTheFrame) {
    auto* node = addProbe();
    // A copy of the shared flag outlives the node. After the step that removes the node its
    // pointer must not be used any more, so the checks below read only the flag and the scene.
    std::shared_ptr<bool> gone = node->destroyed;
    bool ranAfter = false;
    node->runAction(eng::Sequence::create({eng::DelayTime::create(0.1f), eng::RemoveSelf::create(),
                                           eng::CallFunc::create([&] { ranAfter = true; })}));
    // The delay of 0.1 s takes six frames; after five of them the node must still be in place.
    step(5);
    EXPECT_EQ(node->getParent(), scene);
    step();
    EXPECT_TRUE(*gone);
    EXPECT_FALSE(ranAfter) << "removal with cleanup ends the node's actions";
    EXPECT_TRUE(scene->getChildren().empty());
}

TEST_F(ActionTest, HandleStaysSafeAfterTheActionEnded) {
    auto* node = addNode();
    const eng::ActionHandle first = node->runAction(eng::MoveTo::create(0.1f, {5, 5}));
    step(6);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    node->stopAction(first);  // ended: a no-op
    const eng::ActionHandle second = node->runAction(eng::MoveTo::create(1.0f, {50, 50}));
    // Repeated now that another action runs on the same node: the old handle must not match the
    // new action, and neither must the empty one after it.
    node->stopAction(first);
    node->stopAction(eng::ActionHandle{});
    EXPECT_EQ(node->getNumberOfRunningActions(), 1) << "an old handle never stops a newer action";
    step();
    node->stopAction(second);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0) << "stopping is immediate";
    // Read after the stop, so the ten frames below show that nothing moves the node any further.
    const Vec2 stoppedAt = node->getPosition();
    step(10);
    EXPECT_EQ(node->getPosition(), stoppedAt);
    node->stopAction(second);

    // An action stopping itself from its own callback, and a handle to a node's stopped actions.
    eng::ActionHandle self;
    self = node->runAction(
        eng::Sequence::create({eng::CallFunc::create([&] { node->stopAction(self); }),
                               eng::MoveBy::create(1.0f, {100, 0})}));
    const eng::ActionHandle other = node->runAction(eng::MoveBy::create(1.0f, {0, 100}));
    // The sequence stops itself in the middle of its own step. The other action must come through
    // that unharmed, so exactly one remains.
    step();
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    // Both handles are out of date after this, one from its own stop and one from this call, and
    // using them again must do nothing.
    node->stopAllActions();
    node->stopAction(other);
    node->stopAction(self);
    step(2);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(ActionTest, ActionsOfNodesOutsideTheRunningSceneDoNotRun) {
    // Neither of these is part of the running scene, so the test holds strong references to keep
    // them alive over the frames. The node in the idle scene is held by its parent.
    eng::RefPtr<eng::Node> detached = eng::Node::create();
    eng::RefPtr<eng::Scene> idle = eng::Scene::create();
    auto* inIdle = eng::Node::create();
    idle->addChild(inIdle);
    for (eng::Node* n : {detached.get(), inIdle}) n->runAction(eng::MoveTo::create(0.1f, {9, 9}));
    // Five times the length of the move, so an action that counted time outside the running scene
    // would be long over.
    step(30);
    for (eng::Node* n : {detached.get(), inIdle}) {
        EXPECT_EQ(n->getPosition(), (Vec2{0, 0}));
        // The action waits and is not dropped: it is still counted although no time has passed for
        // it.
        EXPECT_EQ(n->getNumberOfRunningActions(), 1);
    }
    // Into the running scene: it runs from there, its full length.
    scene->addChild(detached.get());
    // The 30 frames spent outside do not count. The move needs its full six frames from here, so
    // it is not there after five and arrives on the next.
    step(5);
    EXPECT_NE(detached->getPosition(), (Vec2{9, 9}));
    step();
    EXPECT_EQ(detached->getPosition(), (Vec2{9, 9}));
    // Taken out without cleanup, it holds where it is.
    detached->runAction(eng::MoveTo::create(0.1f, {0, 0}));
    step(2);
    // Passing false keeps the action on the node. Removal with cleanup would end it, and the count
    // of 1 below would be 0.
    detached->removeFromParent(false);
    const Vec2 held = detached->getPosition();
    step(30);
    EXPECT_EQ(detached->getPosition(), held);
    EXPECT_EQ(detached->getNumberOfRunningActions(), 1);
    idle->removeAllChildren();
}

TEST_F(ActionTest, ActionsStartedWhileBuildingASceneBeginWhenItStartsRunning) {
    // A change without a fade and one with a fade of 30 frames must give the same result: the
    // actions of the new scene run from its first frame and do not wait for the fade to finish.
    for (float fade : {0.0f, 0.5f}) {
        eng::RefPtr<eng::Scene> next = eng::Scene::create();  // kept while it waits
        auto* node = eng::Node::create();
        next->addChild(node);
        node->runAction(eng::MoveTo::create(0.5f, {100, 0}));
        step(10);  // built, not running yet
        EXPECT_EQ(node->getPositionX(), 0.0f) << fade;
        eng::Director::get().replaceScene(next.get(), fade);
        // The change takes effect in the next frame, so the first frame of the move is one later
        // than the current number, and its thirtieth is start + 29.
        const int64_t start = frame() + 1;  // the first frame with the new scene
        step(29);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1) << fade;
        // After 29 of 30 frames x is about 96.67. If the ten frames before the change had counted,
        // the move would be over by now.
        EXPECT_NEAR(node->getPositionX(), 100 * 29 / 30.0f, 1e-2f) << fade;
        step();
        EXPECT_EQ(frame(), start + 29);
        EXPECT_EQ(node->getPositionX(), 100.0f) << fade;
        EXPECT_EQ(node->getNumberOfRunningActions(), 0) << fade;
        step(30);  // any fade is over
        // The fixture's pointer still names the scene that was replaced, so it is set to the one
        // that runs now before the next round.
        scene = next.get();
    }
}

}  // namespace
