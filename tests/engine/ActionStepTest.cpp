// How the action manager steps: a step that ends nothing goes straight to the part that is
// running and must come out exactly as the whole action's own step would (and a move or a scale
// exactly as std::lerp of its fraction); the manager keeps each
// node's running state itself, so a node that enters or leaves the running scene during a step
// must be seen by the entries after it; clearing the list inside a step is safe; and actions live
// in blocks of their own, where made and dropped in any order each keeps its own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"

namespace {

using eng::Vec2;

class ActionStepTest : public enginetest::EngineTest {};

struct Geometry {
    Vec2 position;
    float scaleX, scaleY, rotation;
    int opacity;
    bool operator==(const Geometry&) const = default;
};

Geometry geometryOf(const eng::Node* n) {
    return {n->getPosition(), n->getScaleX(), n->getScaleY(), n->getRotation(), n->getOpacity()};
}

TEST_F(ActionStepTest, TheManagersStepOfAnActionIsExactlyTheActionsOwnStep) {
    struct Case {
        const char* what;
        std::function<eng::Action*(int& calls)> make;
    };
    const Case cases[] = {
        {"the peer's two loops",
         [](int&) {
             return eng::Spawn::create(
                 {eng::RepeatForever::create(eng::Sequence::create(
                      {eng::MoveTo::create(0.5f, {100, 50}), eng::MoveTo::create(0.5f, {0, 0})})),
                  eng::RepeatForever::create(eng::Sequence::create(
                      {eng::ScaleTo::create(0.3f, 0.8f), eng::ScaleTo::create(0.3f, 1.0f)}))});
         }},
        {"a move loop",
         [](int&) {
             return eng::RepeatForever::create(eng::Sequence::create(
                 {eng::MoveTo::create(0.5f, {100, 50}), eng::MoveTo::create(0.5f, {-3, 7})}));
         }},
        {"leftover time between parts of odd lengths",
         [](int&) {
             return eng::Sequence::create({eng::MoveBy::create(0.11f, {100, 0}),
                                           eng::MoveBy::create(0.11f, {100, 0}),
                                           eng::RotateBy::create(0.013f, 45)});
         }},
        {"short delays and calls in a repeat",
         [](int& calls) {
             return eng::Repeat::create(
                 eng::Sequence::create({eng::DelayTime::create(0.005f),
                                        eng::DelayTime::create(0.005f),
                                        eng::CallFunc::create([&calls] { ++calls; }),
                                        eng::RotateBy::create(0.1f, 30)}),
                 4);
         }},
        {"an eased move and a fade in a loop",
         [](int&) {
             return eng::RepeatForever::create(eng::Sequence::create(
                 {eng::EaseBackOut::create(eng::MoveTo::create(0.25f, {40, 40})),
                  eng::FadeTo::create(7 / 60.0f, 20),
                  eng::EaseElasticOut::create(eng::MoveTo::create(13 / 60.0f, {0, 0})),
                  eng::FadeTo::create(0.2f, 255)}));
         }},
        {"a repeat of one-frame moves inside a sequence",
         [](int&) {
             return eng::Sequence::create(
                 {eng::Repeat::create(eng::MoveBy::create(1 / 60.0f, {1, 0}), 5),
                  eng::JumpTo::create(0.4f, {10, 10}, 30, 2), eng::ScaleTo::create(0, 3)});
         }},
        {"a zero-length part in a loop",
         [](int& calls) {
             return eng::RepeatForever::create(eng::Sequence::create(
                 {eng::DelayTime::create(0), eng::CallFunc::create([&calls] { ++calls; }),
                  eng::RotateBy::create(13 / 60.0f, 10)}));
         }},
        {"a spawn in a loop",
         [](int&) {
             return eng::RepeatForever::create(
                 eng::Spawn::create({eng::MoveBy::create(0.2f, {5, 0}),
                                     eng::Sequence::create({eng::ScaleTo::create(0.1f, 2),
                                                            eng::ScaleTo::create(0.15f, 1)})}));
         }},
    };
    for (const Case& c : cases) {
        int runCalls = 0, ownCalls = 0;
        auto* node = addNode();
        const eng::RefPtr<eng::Node> alone = eng::Node::create();
        const eng::RefPtr<eng::Action> own = c.make(ownCalls);
        node->runAction(c.make(runCalls));
        own->startWithTarget(alone.get());
        for (int k = 1; k <= 200; ++k) {
            const eng::Micros dt = eng::fixedFrameLength(frame() + 1, 60);
            step();
            if (!own->isDone()) own->step(dt);
            ASSERT_EQ(geometryOf(node), geometryOf(alone.get())) << c.what << ", frame " << k;
            ASSERT_EQ(node->getNumberOfRunningActions(), own->isDone() ? 0 : 1)
                << c.what << ", frame " << k;
            ASSERT_EQ(runCalls, ownCalls) << c.what << ", frame " << k;
        }
        node->removeFromParent();
    }
}

// Moves and scales take the fraction of their time gone and set std::lerp of it, to the bit, on
// every frame: ends on either side of zero or at it, signed zeros, equal ends, tiny and huge
// values; under an ease, fractions beyond 0..1.
TEST_F(ActionStepTest, MovesAndScalesSetExactlyTheLerpOfTheirFractionOnEveryFrame) {
    struct Case {
        Vec2 from, to;
    };
    const Case cases[] = {
        {{10, 20}, {313.37f, 7.5f}},
        {{313.37f, 7.5f}, {10, 20}},
        {{-5, -300}, {-400, -0.25f}},
        {{-50, 80}, {50, -80}},
        {{0, -0.0f}, {-3, 3}},
        {{-0.0f, 2}, {0, -2}},
        {{7, 7}, {7, 7}},
        {{1e-30f, -1e-30f}, {3e-30f, -2e-38f}},
        {{1e30f, -3e37f}, {-1e30f, 3e38f}},
        {{1, 0.8f}, {0.8f, 1}},
    };
    const auto same = [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    };
    for (bool eased : {false, true}) {
        for (const Case& c : cases) {
            const float seconds = 13 / 60.0f;
            auto* moved = addNode();
            auto* scaled = addNode();
            moved->setPosition(c.from);
            scaled->setScale(c.from.x, c.from.y);
            eng::IntervalAction* move = eng::MoveTo::create(seconds, c.to);
            eng::IntervalAction* scale = eng::ScaleTo::create(seconds, c.to.x, c.to.y);
            moved->runAction(eased ? eng::EaseBackOut::create(move) : move);
            scaled->runAction(eased ? eng::EaseBackIn::create(scale) : scale);
            const int64_t start = frame();
            for (int k = 1; k <= 13; ++k) {
                step();
                const eng::Micros elapsed = elapsedSince(start);
                const double whole = double(eng::toMicros(seconds));
                float t = k == 13 ? 1.0f : float(std::max(double(elapsed) / whole, 0.0));
                const float tm = eased ? eng::ease::backOut(t) : t;
                const float ts = eased ? eng::ease::backIn(t) : t;
                const std::string what =
                    "from (" + std::to_string(c.from.x) + ", " + std::to_string(c.from.y) +
                    ") to (" + std::to_string(c.to.x) + ", " + std::to_string(c.to.y) +
                    (eased ? "), eased" : ")") + ", frame " + std::to_string(k);
                EXPECT_TRUE(same(moved->getPositionX(), std::lerp(c.from.x, c.to.x, tm))) << what;
                EXPECT_TRUE(same(moved->getPositionY(), std::lerp(c.from.y, c.to.y, tm))) << what;
                EXPECT_TRUE(same(scaled->getScaleX(), std::lerp(c.from.x, c.to.x, ts))) << what;
                EXPECT_TRUE(same(scaled->getScaleY(), std::lerp(c.from.y, c.to.y, ts))) << what;
            }
            EXPECT_EQ(moved->getNumberOfRunningActions(), 0);
            EXPECT_EQ(scaled->getNumberOfRunningActions(), 0);
            moved->removeFromParent();
            scaled->removeFromParent();
        }
    }
}

TEST_F(ActionStepTest, NodesThatEnterOrLeaveDuringAStepAreSeenByTheActionsAfterIt) {
    // Entries step in the order they were added: the trigger's call comes first.
    for (int children : {1, 3, 20}) {  // a few nodes changing at once, and many
        const std::string what = std::to_string(children) + " nodes";
        auto* trigger = addNode();
        eng::RefPtr<eng::Node> group = eng::Node::create();
        scene->addChild(group.get());
        const eng::RefPtr<eng::Node> arriving = eng::Node::create();
        std::vector<eng::Node*> members;
        bool out = false;
        trigger->runAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::DelayTime::create(2 / 60.0f), eng::CallFunc::create([&] {
                                       if (out) {
                                           scene->addChild(group.get());
                                       } else {
                                           group->removeFromParent(false);
                                           scene->addChild(arriving.get());
                                       }
                                       out = !out;
                                   })})));
        for (int i = 0; i < children; ++i) {
            auto* member = eng::Node::create();
            group->addChild(member);
            member->runAction(eng::MoveBy::create(1.0f, {60, 0}));
            members.push_back(member);
        }
        arriving->runAction(eng::MoveBy::create(1.0f, {60, 0}));
        step();  // the members move one frame; the arriving node is not in the scene yet
        const float once = members[0]->getPositionX();
        EXPECT_NEAR(once, 1.0f, 1e-3f) << what;
        EXPECT_EQ(arriving->getPositionX(), 0.0f) << what;
        step();  // the group leaves before its members' entries, and the other node arrives
        for (eng::Node* m : members) EXPECT_EQ(m->getPositionX(), once) << what << ": held";
        EXPECT_NEAR(arriving->getPositionX(), 1.0f, 1e-3f) << what << ": moved as it came";
        step();
        for (eng::Node* m : members) EXPECT_EQ(m->getPositionX(), once) << what << ": held";
        step();  // the group comes back before its members' entries: they go on at once
        for (eng::Node* m : members) EXPECT_NEAR(m->getPositionX(), 2.0f, 1e-3f) << what;
        scene->removeAllChildren();
    }
}

// Stopping looks for a node's entries from where the last stop left off (a scene's teardown stops
// nodes in the order their actions came): every order of nodes and of their actions must stop
// exactly the node's own, let go of it at once, and leave the rest running.
TEST_F(ActionStepTest, StoppingANodesActionsStopsAllOfThemAndNoOthersInAnyOrder) {
    constexpr int kNodes = 24, kEach = 3;
    enum class Made { nodeByNode, roundByRound };
    enum class Order { forward, backward, shuffled };
    for (Made made : {Made::nodeByNode, Made::roundByRound}) {
        for (Order order : {Order::forward, Order::backward, Order::shuffled}) {
            for (bool remove : {false, true}) {
                const std::string what =
                    std::string(made == Made::nodeByNode ? "node by node" : "round by round") +
                    ", order " + std::to_string(int(order)) + (remove ? ", removed" : ", stopped");
                std::vector<enginetest::Probe*> nodes;
                std::vector<std::shared_ptr<bool>> gone;
                for (int i = 0; i < kNodes; ++i) {
                    nodes.push_back(addProbe());
                    gone.push_back(nodes.back()->destroyed);
                }
                const auto run = [&](int i) {
                    nodes[size_t(i)]->runAction(eng::MoveBy::create(10.0f, {60, 0}));
                };
                if (made == Made::nodeByNode) {
                    for (int i = 0; i < kNodes; ++i)
                        for (int k = 0; k < kEach; ++k) run(i);
                } else {
                    for (int k = 0; k < kEach; ++k)
                        for (int i = 0; i < kNodes; ++i) run(i);
                }
                std::vector<int> stops(kNodes);
                for (int i = 0; i < kNodes; ++i) stops[size_t(i)] = i;
                if (order == Order::backward) std::reverse(stops.begin(), stops.end());
                if (order == Order::shuffled)
                    std::shuffle(stops.begin(), stops.end(), std::mt19937(3));
                step();
                for (size_t n = 0; n < stops.size(); ++n) {
                    const size_t i = size_t(stops[n]);
                    if (remove)
                        nodes[i]->removeFromParent();
                    else
                        nodes[i]->stopAllActions();
                    ASSERT_EQ(eng::ActionManager::get().size(), (kNodes - n - 1) * kEach) << what;
                    if (!remove) {
                        ASSERT_EQ(nodes[i]->getNumberOfRunningActions(), 0) << what;
                        ASSERT_EQ(nodes[i]->referenceCount(), 1u)
                            << what << ": held by its parent alone";
                    }
                    for (size_t m = n + 1; m < stops.size(); ++m)
                        ASSERT_EQ(nodes[size_t(stops[m])]->getNumberOfRunningActions(), kEach)
                            << what;
                    if (n % 5 == 0) step();  // now and then a frame between the stops
                    if (remove && n % 5 == 0) {
                        ASSERT_TRUE(*gone[i]) << what << ": a removed node goes with the frame";
                    }
                }
                step();
                for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(*gone[i], remove) << what;
                scene->removeAllChildren();
            }
        }
    }
}

TEST_F(ActionStepTest, ClearingEveryActionFromInsideAStepStopsTheRestAtOnce) {
    auto* first = addNode();
    auto* later = addNode();
    int laterCalls = 0;
    first->runAction(eng::CallFunc::create([] { eng::ActionManager::get().clear(); }));
    later->runAction(eng::Sequence::create(
        {eng::CallFunc::create([&] { ++laterCalls; }), eng::MoveBy::create(1.0f, {10, 0})}));
    step();
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(later->getPosition(), (Vec2{0, 0}));
    EXPECT_EQ(first->getNumberOfRunningActions(), 0);
    EXPECT_EQ(later->getNumberOfRunningActions(), 0);
    EXPECT_EQ(eng::ActionManager::get().size(), 0u);
    step(3);
    EXPECT_EQ(later->getPosition(), (Vec2{0, 0}));
}

TEST_F(ActionStepTest, ActionsMadeAndDroppedInAnyOrderKeepTheirOwnState) {
    // Every size of action, made and let go in a seeded shuffle; the ones kept must each still
    // move its own node to its own place.
    const std::vector<std::function<eng::Action*()>> others = {
        [] { return eng::DelayTime::create(0.1f); },
        [] { return eng::Show::create(); },
        [] {
            return eng::Place::create({1, 2});
        },
        [] { return eng::CallFunc::create([] {}); },
        [] { return eng::FadeTo::create(0.1f, 3); },
        [] {
            return eng::JumpTo::create(0.1f, {1, 1}, 5, 2);
        },
        [] {
            return eng::Animate::create({"a.png", "b.png"}, 0.1f);
        },
        [] { return eng::EaseBackIn::create(eng::RotateBy::create(0.1f, 5)); },
        [] {
            return eng::Spawn::create({eng::Hide::create(), eng::ScaleTo::create(0.1f, 2)});
        },
        [] { return eng::RepeatForever::create(eng::RotateBy::create(0.1f, 5)); },
    };
    std::mt19937 random(7);
    std::vector<eng::RefPtr<eng::Action>> dropped;
    std::vector<std::pair<eng::RefPtr<eng::Action>, Vec2>> kept;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 300; ++i) {
            dropped.emplace_back(others[random() % others.size()]());
            const Vec2 to{float(round * 1000 + i), float(i % 7)};
            kept.emplace_back(
                eng::Sequence::create({eng::MoveTo::create(0.05f, to), eng::DelayTime::create(0)}),
                to);
        }
        std::shuffle(dropped.begin(), dropped.end(), random);
        dropped.resize(dropped.size() / 3);
        step();  // the autorelease pool lets go of what nothing holds
    }
    dropped.clear();
    std::vector<eng::Node*> nodes;
    for (auto& [action, to] : kept) {
        nodes.push_back(addNode());
        nodes.back()->runAction(action.get());
    }
    step(4);
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(nodes[i]->getPosition(), kept[i].second) << i;
        ASSERT_EQ(nodes[i]->getNumberOfRunningActions(), 0) << i;
    }
}

}  // namespace
