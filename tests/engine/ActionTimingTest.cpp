// Timing of actions against the fixed 1/60 s frame: an action of d seconds ends on frame
// round(d * 60), exactly on its end value, and is gone from the node in that same step.
#include <gtest/gtest.h>

#include "engine/Actions.h"
#include "engine/Director.h"
#include "engine/Layer.h"

namespace {

struct Frames {
    eng::Scene* scene;
    int64_t frame = 0;
    Frames() {
        eng::Director::get().reset();
        scene = eng::Scene::create();
        eng::Director::get().runWithScene(scene);
        step();  // the scene starts running
    }
    ~Frames() { eng::Director::get().reset(); }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i)
            eng::Director::get().mainLoop(eng::fixedFrameLength(++frame, 60));
    }
};

TEST(ActionTiming, MoveToEndsExactlyOnItsTargetOnTheFrameItShould) {
    struct Case {
        float seconds;
        int framesToEnd;
    };
    for (Case c : {Case{0.5f, 30}, Case{1.0f, 60}, Case{0.3f, 18}, Case{0.1f, 6}}) {
        Frames f;
        auto* node = eng::Node::create();
        node->setPosition(10, 20);
        f.scene->addChild(node);
        node->runAction(eng::MoveTo::create(c.seconds, {313.37f, -7.5f}));
        f.step(c.framesToEnd - 1);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1) << c.seconds;
        EXPECT_NE(node->getPositionX(), 313.37f) << c.seconds;
        f.step();
        EXPECT_EQ(node->getNumberOfRunningActions(), 0) << c.seconds;
        EXPECT_EQ(node->getPositionX(), 313.37f) << c.seconds;
        EXPECT_EQ(node->getPositionY(), -7.5f) << c.seconds;
    }
}

}  // namespace
