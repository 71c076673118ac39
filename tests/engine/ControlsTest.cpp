// The slider (value kept within its range, value-changed on every set and drag, touches taken in
// its own space so it works turned) and the progress bar (percentage clamped, shown part grown
// from the midpoint along the axes its change rate names).
#include <gtest/gtest.h>

#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"
#include "engine/ProgressTimer.h"
#include "engine/Slider.h"
#include "engine/Sprite.h"

namespace {

using eng::TouchPhase;
using eng::Vec2;

class ControlsTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        enginetest::picture("test_track.png", 200, 20);
        enginetest::picture("test_fill.png", 200, 20);
        enginetest::picture("test_thumb.png", 30, 30);
    }
    // A slider over min..max, centred at (512, 384), logging every value-changed event.
    eng::Slider* makeSlider(float min, float max) {
        auto* s = eng::Slider::create("test_track.png", "test_fill.png", "test_thumb.png");
        s->setMinimumValue(min);
        s->setMaximumValue(max);
        s->setPosition(512, 384);
        s->setOnValueChanged([this](eng::Slider* from) { changes.push_back(from->getValue()); });
        scene->addChild(s);
        return s;
    }
    std::vector<float> changes;
};

TEST_F(ControlsTest, SliderValueStaysWithinItsRangeAndEverySetIsAnnounced) {
    eng::Slider* s = makeSlider(0.3f, 5.6f);
    struct Case {
        float set, expected;
    };
    const Case cases[] = {{2, 2}, {-1, 0.3f}, {10, 5.6f}, {0.3f, 0.3f}, {5.6f, 5.6f}, {5.6f, 5.6f}};
    for (Case c : cases) {
        changes.clear();
        s->setValue(c.set);
        EXPECT_EQ(s->getValue(), c.expected) << c.set;
        EXPECT_EQ(changes, std::vector<float>{c.expected})
            << c.set << ": one event, even unchanged";
    }
    // The thumb sits where the value is along the track.
    s->setValue(0.3f + 5.3f * 0.25f);
    EXPECT_NEAR(s->getThumb()->getPositionX(), 50, 1e-3f);
    // A narrower range pulls the value in.
    s->setMaximumValue(1);
    EXPECT_EQ(s->getValue(), 1.0f);
    s->setMinimumValue(3);
    EXPECT_EQ(s->getMaximumValue(), 3.0f);
    EXPECT_EQ(s->getValue(), 3.0f);
}

TEST_F(ControlsTest, SliderFollowsADragAndAnnouncesEveryStep) {
    eng::Slider* s = makeSlider(0, 10);  // track from x 412 to 612
    touch(TouchPhase::Began, {462, 384});
    step();
    EXPECT_TRUE(s->isTracking());
    EXPECT_NEAR(s->getValue(), 2.5f, 1e-4f);
    touch(TouchPhase::Moved, {562, 390});
    step();
    EXPECT_NEAR(s->getValue(), 7.5f, 1e-4f);
    touch(TouchPhase::Moved, {900, 500});  // off the end: held at the maximum
    step();
    EXPECT_EQ(s->getValue(), 10.0f);
    touch(TouchPhase::Ended, {300, 500});  // released left of the track
    step();
    EXPECT_EQ(s->getValue(), 0.0f);
    EXPECT_FALSE(s->isTracking());
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_NEAR(changes[0], 2.5f, 1e-4f);
    EXPECT_EQ(changes.back(), 0.0f);

    // A touch that begins off the slider does not move it, nor does dragging afterwards.
    changes.clear();
    touch(TouchPhase::Began, {512, 600});
    touch(TouchPhase::Moved, {600, 384});
    touch(TouchPhase::Ended, {600, 384});
    step();
    EXPECT_TRUE(changes.empty());
    // A hidden slider cannot be grabbed.
    s->setVisible(false);
    touch(TouchPhase::Began, {512, 384});
    step();
    EXPECT_TRUE(changes.empty());
}

TEST_F(ControlsTest, SliderTakesTouchesInItsOwnSpaceSoItWorksTurnedAndScaled) {
    struct Case {
        const char* what;
        float rotation;
        float scale;
        Vec2 touchAt;  // window point a quarter of the way along the track
    };
    const Case cases[] = {
        // Track centre at (512, 384); a quarter along is 50 units left of it in slider space.
        {"upright", 0, 1, {462, 384}},
        {"turned 90 clockwise", 90, 1, {512, 434}},  // slider +x points down the window
        {"turned -90", -90, 1, {512, 334}},
        {"turned 180", 180, 1, {562, 384}},
        {"turned 90 and doubled", 90, 2, {512, 484}},
    };
    for (const Case& c : cases) {
        eng::Slider* s = makeSlider(0, 1);
        s->setRotation(c.rotation);
        s->setScale(c.scale);
        changes.clear();
        touch(TouchPhase::Began, c.touchAt);
        touch(TouchPhase::Ended, c.touchAt);
        step();
        EXPECT_NEAR(s->getValue(), 0.25f, 1e-4f) << c.what;
        EXPECT_EQ(changes.size(), 2u) << c.what;
        s->removeFromParent();
    }
}

TEST_F(ControlsTest, ProgressPercentageIsClampedToZeroToHundred) {
    auto* bar = eng::ProgressTimer::create(eng::Sprite::create("test_track.png"));
    scene->addChild(bar);
    struct Case {
        float set, expected;
    };
    for (Case c : {Case{42, 42}, Case{-5, 0}, Case{150, 100}, Case{0, 0}, Case{100, 100}}) {
        bar->setPercentage(c.set);
        EXPECT_EQ(bar->getPercentage(), c.expected) << c.set;
    }
    bar->setPercentage(20);
    bar->runAction(eng::ProgressTo::create(0.5f, 140));
    step(30);
    EXPECT_EQ(bar->getPercentage(), 100.0f);
}

TEST_F(ControlsTest, ProgressVisibleRectGrowsFromTheMidpointAlongTheRate) {
    enginetest::picture("test_bar.png", 200, 100);
    auto* bar = eng::ProgressTimer::create(eng::Sprite::create("test_bar.png"));
    scene->addChild(bar);
    EXPECT_EQ(bar->getContentSize(), (eng::Size{200, 100}));
    struct Case {
        const char* what;
        Vec2 midpoint, rate;
        float percent;
        eng::Rect expected;
    };
    const Case cases[] = {
        {"left to right", {0, 1}, {1, 0}, 25, {{0, 0}, {50, 100}}},
        {"right to left", {1, 0}, {1, 0}, 25, {{150, 0}, {50, 100}}},
        {"bottom to top", {0, 0}, {0, 1}, 30, {{0, 0}, {200, 30}}},
        {"top to bottom", {0, 1}, {0, 1}, 30, {{0, 70}, {200, 30}}},
        {"out from the centre", {.5f, .5f}, {1, 1}, 50, {{50, 25}, {100, 50}}},
        {"out from the centre, x only", {.5f, .5f}, {1, 0}, 50, {{50, 0}, {100, 100}}},
        {"empty", {0, 0}, {1, 1}, 0, {{0, 0}, {0, 0}}},
        {"full", {.3f, .8f}, {1, 1}, 100, {{0, 0}, {200, 100}}},
        {"rate 0 on both axes: always full", {0, 0}, {0, 0}, 10, {{0, 0}, {200, 100}}},
    };
    for (const Case& c : cases) {
        bar->setMidpoint(c.midpoint);
        bar->setBarChangeRate(c.rate);
        bar->setPercentage(c.percent);
        const eng::Rect r = bar->visibleRect();
        EXPECT_NEAR(r.minX(), c.expected.minX(), 1e-3f) << c.what;
        EXPECT_NEAR(r.minY(), c.expected.minY(), 1e-3f) << c.what;
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-3f) << c.what;
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-3f) << c.what;
    }
}

}  // namespace
