// Wrong calls into the scene graph, the actions and the timers: each one is reported by name
// ("E/misuse: Node::addChild: ..."), stops a debug build unless a test catches it, and is dropped,
// leaving the tree, the actions and the timers as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"
#include "engine/Log.h"
#include "engine/Misuse.h"
#include "engine/Sprite.h"

namespace {

using eng::Node;
using eng::Vec2;

// In the running scene: a and b, and c under a (also held here, so it outlives a removal).
struct Tree {
    Node* a = nullptr;
    Node* b = nullptr;
    eng::RefPtr<Node> c;
};

struct Case {
    const char* what;
    std::function<void(Tree&)> before;  // right calls that set the wrong one up
    std::function<void(Tree&)> misuse;
    std::string report;  // the whole text after "misuse: "
    // After the wrong call: the scene graph, the actions and the timers are as they would be
    // without it.
    std::function<void(Tree&)> unharmed;
};

class MisuseTest : public enginetest::EngineTest {
  protected:
    Tree grow() {
        Tree t;
        t.a = named("a");
        t.b = named("b");
        t.c = named("c");
        scene->addChild(t.a);
        scene->addChild(t.b);
        t.a->addChild(t.c.get());
        return t;
    }
    static Node* named(const char* name) {
        Node* n = Node::create();
        n->setName(name);
        return n;
    }
    int countNodes() {
        int n = 0;
        scene->walk([&](Node*) { ++n; });
        return n;
    }
    // The tree as grow() made it.
    void expectGrown(const Tree& t, const char* what) {
        EXPECT_EQ(scene->getChildren(), (std::vector<Node*>{t.a, t.b})) << what;
        EXPECT_EQ(t.a->getChildren(), std::vector<Node*>{t.c.get()}) << what;
        EXPECT_TRUE(t.b->getChildren().empty()) << what;
        EXPECT_TRUE(t.c->getChildren().empty()) << what;
        EXPECT_EQ(t.c->getParent(), t.a) << what;
        EXPECT_EQ(scene->getParent(), nullptr) << what;
        EXPECT_EQ(countNodes(), 4) << what;
    }

    std::vector<Case> cases();
};

std::vector<Case> MisuseTest::cases() {
    auto noActions = [](Tree& t) {
        step(2);
        EXPECT_EQ(t.a->getNumberOfRunningActions(), 0);
        EXPECT_EQ(t.a->getPosition(), (Vec2{0, 0}));
    };
    auto none = [](Tree&) {};
    // The wrong action runs its time doing nothing and ends; the node is as it was.
    auto noActionsAfterItsTime = [](Tree& t) {
        step(7);
        EXPECT_EQ(t.a->getNumberOfRunningActions(), 0);
        EXPECT_EQ(t.a->getPosition(), (Vec2{0, 0}));
        EXPECT_EQ(t.a->getScaleX(), 1.0f);
    };
    return {
        {"a child added to a second parent", none, [](Tree& t) { t.b->addChild(t.c.get()); },
         R"(Node::addChild: Node "c" already has a parent (Node "a"))",
         [this](Tree& t) { expectGrown(t, "second parent"); }},
        {"a child added twice", none, [](Tree& t) { t.a->addChild(t.c.get(), 5, 7); },
         R"(Node::addChild: Node "c" already has a parent (Node "a"))",
         [this](Tree& t) {
             expectGrown(t, "added twice");
             EXPECT_EQ(t.c->getLocalZOrder(), 0);
             EXPECT_EQ(t.c->getTag(), -1);
         }},
        {"a null child", none, [](Tree& t) { t.a->addChild(nullptr); },
         "Node::addChild: the child is null", [this](Tree& t) { expectGrown(t, "null child"); }},
        {"a node added to itself", none, [](Tree& t) { t.a->addChild(t.a); },
         R"(Node::addChild: Node "a" cannot be a child of itself or of its own subtree (Node "a"))",
         [this](Tree& t) { expectGrown(t, "itself"); }},
        {"the root added under its own grandchild", none, [this](Tree& t) { t.c->addChild(scene); },
         R"(Node::addChild: Scene cannot be a child of itself or of its own subtree (Node "c"))",
         [this](Tree& t) {
             expectGrown(t, "own subtree");
             step();  // drawing and stepping the tree still ends
         }},
        {"a node removed twice", [](Tree& t) { t.c->removeFromParent(); },
         [](Tree& t) { t.c->removeFromParent(); },
         R"(Node::removeFromParent: Node "c" has no parent (removed twice?))",
         [](Tree& t) {
             EXPECT_EQ(t.c->getParent(), nullptr);
             EXPECT_TRUE(t.a->getChildren().empty());
             t.a->addChild(t.c.get());  // and it can be added again
             EXPECT_EQ(t.c->getParent(), t.a);
         }},
        {"a node removed from a parent it is not under", none,
         [](Tree& t) { t.b->removeChild(t.c.get()); },
         R"(Node::removeChild: Node "c" is not a child of Node "b" (removed twice?))",
         [this](Tree& t) {
             expectGrown(t, "not a child");
             EXPECT_TRUE(t.c->isRunning());
         }},
        {"a null action", none,
         [](Tree& t) { EXPECT_FALSE(t.a->runAction(nullptr)) << "a handle for nothing"; },
         "Node::runAction: the action is null", noActions},
        {"an action run on a second node while it runs on a first", none,
         [](Tree& t) {
             auto* move = eng::MoveTo::create(1.0f, {100, 0});
             t.a->runAction(move);
             EXPECT_FALSE(t.b->runAction(move));
         },
         R"(Node::runAction: the action for Node "b" (or a part of it) already runs on Node "a"; make one per node)",
         [](Tree& t) {
             EXPECT_EQ(t.b->getNumberOfRunningActions(), 0);
             step(61);
             EXPECT_EQ(t.a->getPosition(), (Vec2{100, 0}));
             EXPECT_EQ(t.b->getPosition(), (Vec2{0, 0}));
         }},
        {"one step of a running sequence run on another node", none,
         [](Tree& t) {
             auto* slide = eng::MoveBy::create(0.5f, {40, 0});
             t.a->runAction(eng::Sequence::create({eng::DelayTime::create(0.5f), slide}));
             EXPECT_FALSE(t.b->runAction(eng::RepeatForever::create(slide)));
         },
         R"(Node::runAction: the action for Node "b" (or a part of it) already runs on Node "a"; make one per node)",
         [](Tree& t) {
             step(61);
             EXPECT_EQ(t.a->getPosition(), (Vec2{40, 0}));
             EXPECT_EQ(t.b->getNumberOfRunningActions(), 0);
         }},
        {"a spawn holding one action twice", none,
         [](Tree& t) {
             auto* slide = eng::MoveBy::create(0.5f, {40, 0});
             EXPECT_FALSE(t.a->runAction(eng::Spawn::create({slide, slide})));
         },
         R"(Node::runAction: the action for Node "a" holds one of its parts twice)", noActions},
        {"a sequence with a null step", none,
         [](Tree& t) {
             t.a->runAction(eng::Sequence::create({eng::MoveTo::create(0.5f, {50, 0}), nullptr,
                                                   eng::MoveBy::create(0.5f, {0, 30})}));
         },
         "Sequence::create: action 2 of 3 is null",
         [](Tree& t) {
             step(60);  // the other two steps run as if the null one was never there
             EXPECT_EQ(t.a->getPosition(), (Vec2{50, 30}));
             EXPECT_EQ(t.a->getNumberOfRunningActions(), 0);
         }},
        {"a spawn with a null action", none,
         [](Tree& t) { t.a->runAction(eng::Spawn::create({nullptr})); },
         "Spawn::create: action 1 of 1 is null", noActions},
        {"a repeat of a null action", none,
         [](Tree& t) { t.a->runAction(eng::Repeat::create(nullptr, 3)); },
         "Repeat::create: the action is null", noActions},
        {"a repeat forever of a null action", none,
         [](Tree& t) { t.a->runAction(eng::RepeatForever::create(nullptr)); },
         "RepeatForever::create: the action is null",
         [](Tree& t) {
             step(3);  // runs on doing nothing, and ends with its node
             EXPECT_EQ(t.a->getPosition(), (Vec2{0, 0}));
             t.a->stopAllActions();
             EXPECT_EQ(t.a->getNumberOfRunningActions(), 0);
         }},
        {"an ease of a null action", none,
         [](Tree& t) { t.a->runAction(eng::EaseBackOut::create(nullptr)); },
         "EaseAction::create: the action is null", noActions},
        {"a progress action on a node that is not a progress timer", none,
         [](Tree& t) { t.a->runAction(eng::ProgressTo::create(0.1f, 100)); },
         "ProgressTo: Node \"a\" is not a progress timer: nothing moves", noActionsAfterItsTime},
        {"a frame animation on a node that is not a sprite", none,
         [](Tree& t) {
             t.a->runAction(eng::Animate::create({"a.png", "b.png"}, 0.05f));
         },
         "Animate: Node \"a\" is not a sprite: no frame is shown", noActionsAfterItsTime},
        {"a frame animation with no pictures", none,
         [](Tree& t) {
             eng::Sprite* s = eng::Sprite::create();
             s->setName("s");
             t.b->addChild(s);
             s->runAction(eng::Animate::create({}, 0.1f));
         },
         "Animate::create: no pictures: the animation shows nothing",
         [](Tree& t) {
             ASSERT_EQ(t.b->getChildren().size(), 1u);
             auto* s = static_cast<eng::Sprite*>(t.b->getChildren()[0]);
             step(7);  // waits its one frame's delay, showing nothing new
             EXPECT_EQ(s->getNumberOfRunningActions(), 0);
             EXPECT_EQ(s->getTexture(), nullptr);
             s->removeFromParent();
         }},
        {"a one-shot timer with no callback", none,
         [](Tree& t) { t.a->scheduleOnce(nullptr, 0, "later"); },
         R"(Node::scheduleOnce: the callback for "later" is empty)",
         [](Tree& t) {
             EXPECT_FALSE(t.a->isScheduled("later"));
             step(2);
         }},
        {"a repeating timer with no callback", none,
         [](Tree& t) { t.a->schedule(nullptr, 0, eng::Node::kForever, 0, "tick"); },
         R"(Node::schedule: the callback for "tick" is empty)",
         [](Tree& t) {
             EXPECT_FALSE(t.a->isScheduled("tick"));
             step(2);
         }},
        {"a null listener", none, [](Tree& t) { t.a->addEventListener(nullptr); },
         "Node::addEventListener: the listener is null",
         [](Tree& t) { EXPECT_TRUE(t.a->eventListeners().empty()); }},
    };
}

// A test holding a Catch sees each wrong call reported once, by name, and dropped.
TEST_F(MisuseTest, EachWrongCallIsReportedByNameOnceAndDropped) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        Tree t = grow();
        c.before(t);
        eng::log::Capture log;
        {
            eng::misuse::Catch caught;
            c.misuse(t);
            EXPECT_EQ(caught.reports(), std::vector<std::string>{c.report});
        }
        EXPECT_TRUE(log.contains("E/misuse: " + c.report));
        c.unharmed(t);
        scene->removeAllChildren();
    }
}

std::string escapedForRegex(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (std::string_view(R"(\^$.|?*+()[]{})").find(ch) != std::string_view::npos) out += '\\';
        out += ch;
    }
    return out;
}

// With no Catch, a debug build stops at the wrong call and names it on stderr; a release build
// logs it and carries on with the call dropped.
TEST_F(MisuseTest, UncaughtWrongCallStopsADebugBuildAndIsDroppedInRelease) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        Tree t = grow();
        c.before(t);
        eng::log::Capture log;
        EXPECT_DEBUG_DEATH(c.misuse(t), "misuse: " + escapedForRegex(c.report));
        if (!eng::misuse::stops()) {  // a release build went on past the wrong call
            EXPECT_TRUE(log.contains("E/misuse: " + c.report));
            c.unharmed(t);
        }
        scene->removeAllChildren();
    }
}

// The right ways to do what the wrong calls attempt report nothing.
TEST_F(MisuseTest, AnActionIsFreeAgainOnceItEndedOrWasStoppedAndANodeOnceRemoved) {
    eng::misuse::Catch caught;
    Tree t = grow();
    // Held here: an ended action no node runs is released at the end of its frame.
    const eng::RefPtr<eng::Action> move = eng::MoveTo::create(0.25f, {30, 0});
    t.a->runAction(move.get());
    step(15);
    EXPECT_TRUE(t.b->runAction(move.get())) << "ended on a: may run on b";
    const eng::ActionHandle onB = t.b->runAction(eng::RepeatForever::create(
        eng::Sequence::create({eng::DelayTime::create(0.1f), eng::MoveBy::create(0.1f, {1, 0})})));
    const eng::RefPtr<eng::Action> wait = eng::DelayTime::create(1.0f);
    const eng::ActionHandle first = t.a->runAction(eng::Sequence::create({wait.get()}));
    t.a->stopAction(first);
    EXPECT_TRUE(t.b->runAction(wait.get())) << "stopped on a: may run on b";
    t.b->stopAction(onB);
    t.b->stopAllActions();
    EXPECT_TRUE(t.a->runAction(eng::Spawn::create({wait.get()})))
        << "stopped with all of b's actions: may be part of a spawn";

    t.c->removeFromParent();
    t.b->addChild(t.c.get());
    EXPECT_EQ(t.c->getParent(), t.b);
    t.c->removeFromParent();
    step(15);
    EXPECT_EQ(caught.reports(), std::vector<std::string>{});
}

}  // namespace
