// What leak checks and frame-time tools stand on: the count of live nodes (a replaced scene
// leaves none) and the director's frame observer (one call per frame that really ran).
#include <gtest/gtest.h>

#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"

namespace {

class LeakProbeTest : public enginetest::EngineTest {};

TEST_F(LeakProbeTest, LiveNodesCountsEveryNodeUntilItIsDestroyed) {
    const int64_t before = eng::Node::liveNodes();
    eng::Node* parent = addNode();
    parent->addChild(eng::Node::create());
    parent->addChild(eng::Node::create());
    EXPECT_EQ(eng::Node::liveNodes(), before + 3);
    // An action keeps its node alive once the node left the tree without cleanup.
    eng::Node* held = parent->getChildren().front();
    held->runAction(eng::DelayTime::create(1.0f));
    held->removeFromParent(false);
    step();
    EXPECT_EQ(eng::Node::liveNodes(), before + 3);
    parent->removeFromParent();
    step();
    // The held one: out of the tree its action never steps, so it stays until stopped.
    step(61);
    EXPECT_EQ(eng::Node::liveNodes(), before + 1);
    held->stopAllActions();
    EXPECT_EQ(eng::Node::liveNodes(), before);
}

TEST_F(LeakProbeTest, FrameObserverHearsEachFrameThatRanAndNoStoppedOne) {
    std::vector<double> seen;
    eng::Director::get().setFrameObserver([&](double seconds) { seen.push_back(seconds); });
    step(3);
    eng::Director::get().stopAnimation();
    step(2);  // the frame loop is stopped: nothing runs
    eng::Director::get().startAnimation();
    step();
    eng::Director::get().setFrameObserver({});
    step();
    ASSERT_EQ(seen.size(), 4u);
    for (double s : seen) EXPECT_GE(s, 0.0);
}

}  // namespace
