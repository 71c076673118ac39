// Draw order and input dispatch: z < 0, node, z >= 0 (each by z then arrival); listeners run in
// the reverse of that order, only while their node is in the running scene; changes made during a
// dispatch take effect after it; nodes and scenes dropped inside a handler stay alive until it is
// over; a disabled dispatcher drops events; touches convert into node space.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Layer.h"

namespace {

using eng::KeyCode;
using eng::TouchPhase;
using eng::Vec2;
using enginetest::Probe;

class DispatchTest : public enginetest::EngineTest {
  protected:
    // Every node of `root`'s subtree that is a Probe, in draw order.
    static std::vector<std::string> drawOrder(eng::Node* root) {
        std::vector<std::string> order;
        root->walk([&](eng::Node* n) {
            if (auto* p = dynamic_cast<Probe*>(n)) order.push_back(p->label);
        });
        return order;
    }
    // Gives `node` a touch listener that logs `label` on touch-began and a key listener that
    // logs it on key-pressed.
    static void listen(eng::Node* node, const std::string& label, std::vector<std::string>* log) {
        auto touch = eng::TouchListener::create();
        touch->onBegan = [log, label](const eng::Touches&) { log->push_back(label); };
        node->addEventListener(touch);
        auto keys = eng::KeyboardListener::create();
        keys->onKeyPressed = [log, label](KeyCode) { log->push_back(label); };
        node->addEventListener(keys);
    }
};

TEST_F(DispatchTest, DrawOrderIsNegativeZThenTheNodeThenTheRestEachByZThenArrival) {
    std::vector<std::string> drawn;
    auto* root = Probe::create("root", &drawn);
    scene->addChild(root);
    struct Child {
        const char* label;
        int z;
    };
    // Added in this order.
    const Child children[] = {{"a", 1},  {"b", -1}, {"c", 0}, {"d", 1},
                              {"e", -1}, {"f", -3}, {"g", 0}};
    for (const Child& c : children) root->addChild(Probe::create(c.label, &drawn), c.z);
    auto* c = root->getChildren()[2];
    c->addChild(Probe::create("c.back", &drawn), -5);
    c->addChild(Probe::create("c.front", &drawn), 2);

    enginetest::NullRenderer renderer;
    scene->visit(renderer, eng::Affine{}, 255);
    const std::vector<std::string> expected = {"f", "b",       "e", "root", "c.back",
                                               "c", "c.front", "g", "a",    "d"};
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(drawOrder(scene), expected) << "walk visits in draw order";

    // A new z moves the node; among equal z the earlier arrival stays first.
    root->getChildren()[0]->setLocalZOrder(2);  // f (z -3) goes to the front
    drawn.clear();
    scene->visit(renderer, eng::Affine{}, 255);
    EXPECT_EQ(drawn, (std::vector<std::string>{"b", "e", "root", "c.back", "c", "c.front", "g", "a",
                                               "d", "f"}));

    // Hidden subtrees are not drawn, but walking (dispatch) still sees them.
    c->setVisible(false);
    drawn.clear();
    scene->visit(renderer, eng::Affine{}, 255);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "c.back"), 0);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "c"), 0);
    EXPECT_EQ(drawOrder(scene).size(), 10u);
}

TEST_F(DispatchTest, TouchAndKeyListenersRunFrontMostFirstAndEveryOneGetsEveryTouch) {
    auto* root = addProbe("root");
    const std::pair<const char*, int> children[] = {
        {"a", 1}, {"b", -1}, {"c", 0}, {"d", 1}, {"e", -1}};
    for (auto [label, z] : children) root->addChild(Probe::create(label), z);
    root->getChildren()[2]->addChild(Probe::create("c.back"), -1);

    std::vector<std::string> reversedDraw = drawOrder(scene);
    std::reverse(reversedDraw.begin(), reversedDraw.end());

    std::vector<std::string> touched, keyed;
    std::vector<size_t> touchCounts;
    scene->walk([&](eng::Node* n) {
        auto* p = dynamic_cast<Probe*>(n);
        if (!p) return;
        auto t = eng::TouchListener::create();
        t->onBegan = [&, label = p->label](const eng::Touches& all) {
            touched.push_back(label);
            touchCounts.push_back(all.size());
        };
        p->addEventListener(t);
        auto k = eng::KeyboardListener::create();
        k->onKeyPressed = [&, label = p->label](KeyCode) { keyed.push_back(label); };
        p->addEventListener(k);
    });

    eng::Director::get().queueTouches(TouchPhase::Began, {{1, {10, 10}}, {2, {900, 700}}});
    key(KeyCode::Back);
    step();
    EXPECT_EQ(touched, reversedDraw);
    EXPECT_EQ(keyed, reversedDraw);
    // All-at-once: nobody swallows, every listener sees both touches of the event.
    EXPECT_EQ(touchCounts, std::vector<size_t>(reversedDraw.size(), 2u));
}

TEST_F(DispatchTest, ListenerHearsOnlyWhileItsNodeIsInTheRunningSceneAndDiesWithIt) {
    std::vector<std::string> log;
    eng::RefPtr<eng::Node> node = eng::Node::create();
    listen(node.get(), "n", &log);
    std::weak_ptr<eng::EventListener> listener = node->eventListeners().front();

    auto hears = [&] {
        log.clear();
        tap({1, 1});
        key(KeyCode::Menu);
        step();
        return log.size() == 2;  // the touch and the key
    };
    EXPECT_FALSE(hears()) << "not in any scene";

    eng::RefPtr<eng::Scene> other = eng::Scene::create();
    other->addChild(node.get());
    EXPECT_FALSE(hears()) << "in a scene that is not running";

    node->removeFromParent(false);
    scene->addChild(node.get());
    EXPECT_TRUE(hears()) << "in the running scene";

    node->removeFromParent(false);
    EXPECT_FALSE(hears()) << "taken out without cleanup";
    scene->addChild(node.get());
    EXPECT_TRUE(hears()) << "back in: the listener was kept";

    node->removeFromParent(true);
    scene->addChild(node.get());
    EXPECT_FALSE(hears()) << "cleanup ends its listeners";
    EXPECT_TRUE(listener.expired());

    // A listener of a node that is destroyed goes with it.
    auto* second = addNode();
    listen(second, "second", &log);
    std::weak_ptr<eng::EventListener> secondListener = second->eventListeners().front();
    second->removeFromParent(false);
    step();  // the pool drains: nothing holds the node any more
    EXPECT_TRUE(secondListener.expired());
}

TEST_F(DispatchTest, ListenersAddedOrRemovedDuringADispatchTakeEffectAfterIt) {
    std::vector<std::string> log;
    auto* back = addNode();
    listen(back, "back", &log);
    auto* late = addNode();  // gets a listener during the first dispatch
    auto* front = addNode();
    auto frontListener = eng::TouchListener::create();
    int calls = 0;
    frontListener->onBegan = [&](const eng::Touches&) {
        log.push_back("front");
        if (++calls > 1) return;
        back->removeEventListener(back->eventListeners().front().get());
        listen(late, "late", &log);
    };
    front->addEventListener(frontListener);

    touch(TouchPhase::Began, {5, 5});
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"front", "back"}));

    log.clear();
    touch(TouchPhase::Began, {5, 5}, 1);
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"front", "late"}));
}

TEST_F(DispatchTest, NodeRemovedInsideAHandlerStaysAliveUntilTheDispatchIsOver) {
    std::vector<std::string> log;
    auto* back = addProbe("back");
    listen(back, "back", &log);
    auto* self = addProbe("self");
    std::shared_ptr<bool> selfGone = self->destroyed, backGone = back->destroyed;
    auto l = eng::TouchListener::create();
    l->onBegan = [&, self](const eng::Touches&) {
        log.push_back("self");
        back->removeFromParent();  // a node behind: it hears nothing more of this event
        self->removeFromParent();  // the parent held the only reference
        self->setTag(7);           // still a live object (ASan would say otherwise)
        EXPECT_EQ(self->getTag(), 7);
        EXPECT_FALSE(*selfGone);
        EXPECT_EQ(self->getParent(), nullptr);
    };
    self->addEventListener(l);
    l.reset();
    touch(TouchPhase::Began, {3, 3});
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
    EXPECT_TRUE(*selfGone) << "destroyed once the frame is over";
    EXPECT_TRUE(*backGone);
}

TEST_F(DispatchTest, SceneReplacedInsideAHandlerStaysAliveUntilTheDispatchIsOver) {
    for (float fade : {0.0f, 0.5f}) {
        eng::Director::get().reset();
        auto* first = enginetest::ProbeScene::create();
        eng::Director::get().runWithScene(first);
        step();
        std::shared_ptr<bool> firstGone = first->destroyed;
        auto* next = enginetest::ProbeScene::create();
        std::vector<std::string> log;
        auto* back = Probe::create("back");
        first->addChild(back);
        listen(back, "back", &log);
        auto* front = Probe::create("front");
        first->addChild(front);
        auto l = eng::TouchListener::create();
        l->onBegan = [&, first, front](const eng::Touches&) {
            log.push_back("front");
            eng::Director::get().replaceScene(next, fade);
            front->setTag(3);
            first->setTag(4);
            EXPECT_FALSE(*firstGone);
        };
        front->addEventListener(l);
        touch(TouchPhase::Began, {1, 1});
        step();
        EXPECT_EQ(log.front(), "front") << fade;
        EXPECT_EQ(front->getTag(), 3) << fade;
        step(31);
        EXPECT_EQ(eng::Director::get().getRunningScene(), next) << fade;
        EXPECT_TRUE(*firstGone) << fade;
    }
}

TEST_F(DispatchTest, DisabledDispatcherDropsEventsInsteadOfQueueingThem) {
    struct Case {
        const char* what;
        void (*send)();
    };
    const Case cases[] = {
        {"touch",
         [] {
             touch(TouchPhase::Began, {4, 4});
         }},
        {"key", [] { key(KeyCode::Back); }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        auto* n = addNode();
        listen(n, "n", &log);
        eng::EventDispatcher::get().setEnabled(false);
        c.send();
        step();
        EXPECT_TRUE(log.empty()) << c.what << ": dropped while disabled";
        eng::EventDispatcher::get().setEnabled(true);
        step(3);
        EXPECT_TRUE(log.empty()) << c.what << ": not delivered later either";
        c.send();
        step();
        EXPECT_EQ(log.size(), 1u) << c.what << ": heard again once enabled";
        n->removeFromParent();
        eng::EventDispatcher::get().resetTouches();
    }
    // Direct dispatch obeys the switch as well.
    std::vector<std::string> log;
    listen(addNode(), "n", &log);
    eng::EventDispatcher::get().setEnabled(false);
    eng::EventDispatcher::get().dispatchKey(scene, KeyCode::Back, true);
    eng::EventDispatcher::get().dispatchTouches(scene, TouchPhase::Began, {{9, {1, 1}}});
    EXPECT_TRUE(log.empty());
    eng::EventDispatcher::get().setEnabled(true);
}

TEST_F(DispatchTest, TouchConvertsIntoTheSpaceOfASqueezedTurnedLayer) {
    auto* layer = eng::Layer::create();
    layer->setPosition(100, 50);  // lower-left corner; the centre is at (612, 434)
    layer->setScale(0.5f, 2);
    layer->setRotation(90);
    scene->addChild(layer);
    auto* button = eng::Node::create();
    button->setContentSize({40, 40});
    button->setPosition(612, 484);
    layer->addChild(button);

    Vec2 local{-1, -1};
    bool onButton = false;
    auto l = eng::TouchListener::create();
    l->onBegan = [&](const eng::Touches& t) {
        local = layer->convertToNodeSpace(t.front().getLocation());
        onButton = button->getBoundingBox().containsPoint(local);
    };
    layer->addEventListener(l);

    // (612, 484) is (100, 100) from the layer's centre (512, 384); squeezed that is (50, 200),
    // turned clockwise (200, -50), and the centre sits at (612, 434): the window point (812, 384).
    touch(TouchPhase::Began, {812, 384});
    step();
    EXPECT_NEAR(local.x, 612, 1e-3f);
    EXPECT_NEAR(local.y, 484, 1e-3f);
    EXPECT_TRUE(onButton);

    // The button reaches 20 local units above its centre: 40 window units to the right.
    touch(TouchPhase::Began, {812 + 41, 384}, 1);
    step();
    EXPECT_FALSE(onButton);
    touch(TouchPhase::Began, {812 + 39, 384}, 2);
    step();
    EXPECT_TRUE(onButton);
}

TEST_F(DispatchTest, TouchesCarryTheirStartAndPreviousLocation) {
    std::vector<eng::Touch> seen;
    auto l = eng::TouchListener::create();
    auto keep = [&](const eng::Touches& t) { seen.push_back(t.front()); };
    l->onBegan = l->onMoved = l->onEnded = keep;
    addNode()->addEventListener(l);
    touch(TouchPhase::Began, {10, 10});
    touch(TouchPhase::Moved, {15, 12});
    touch(TouchPhase::Moved, {20, 30});
    touch(TouchPhase::Ended, {22, 31});
    step();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].getPreviousLocation(), (Vec2{10, 10}));
    EXPECT_EQ(seen[2].getStartLocation(), (Vec2{10, 10}));
    EXPECT_EQ(seen[2].getPreviousLocation(), (Vec2{15, 12}));
    EXPECT_EQ(seen[2].getDelta(), (Vec2{5, 18}));
    EXPECT_EQ(seen[3].getLocation(), (Vec2{22, 31}));
    EXPECT_EQ(eng::EventDispatcher::get().activeTouches(), 0u);
}

}  // namespace
