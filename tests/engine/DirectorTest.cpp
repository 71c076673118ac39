// Scene changes and lifetimes: replace-now swaps at the start of the next frame; a fade runs the
// new scene at once and the old one until it ends, with input off meanwhile; old scenes are
// destroyed afterwards; a reset leaves no object behind; a node may remove itself from inside
// any of its own callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"

namespace {

using eng::Director;
using enginetest::Probe;
using enginetest::ProbeScene;

class DirectorTest : public enginetest::EngineTest {
  protected:
    // Replaces the fixture's plain scene by one that tells when it dies.
    ProbeScene* runProbeScene() {
        auto* s = ProbeScene::create();
        Director::get().replaceScene(s);
        step();
        scene = s;
        return s;
    }
    // A node in `s` whose touch listener counts began events.
    static Probe* tapCounter(eng::Scene* s, int* count) {
        auto* p = Probe::create();
        auto l = eng::TouchListener::create();
        l->onBegan = [count](const eng::Touches&) { ++*count; };
        p->addEventListener(l);
        s->addChild(p);
        return p;
    }
};

TEST_F(DirectorTest, ReplaceNowSwapsAtTheStartOfTheNextFrame) {
    ProbeScene* first = runProbeScene();
    std::shared_ptr<bool> firstGone = first->destroyed;
    int firstTaps = 0, nextTaps = 0;
    tapCounter(first, &firstTaps);
    eng::RefPtr<ProbeScene> next = ProbeScene::create();
    tapCounter(next.get(), &nextTaps);

    // Asked for inside a timer of the old scene: the rest of that frame is still the old one's.
    bool stillOld = false;
    first->scheduleOnce(
        [&] {
            Director::get().replaceScene(next.get());
            stillOld = Director::get().getRunningScene() == first && first->isRunning() &&
                       !next->isRunning();
        },
        0, "go");
    step();
    EXPECT_TRUE(stillOld);
    EXPECT_EQ(Director::get().getRunningScene(), first);
    EXPECT_TRUE(Director::get().isInTransition());

    // Input queued for the next frame already goes to the new scene.
    tap({5, 5});
    step();
    EXPECT_EQ(Director::get().getRunningScene(), next.get());
    EXPECT_TRUE(next->isRunning());
    EXPECT_EQ(nextTaps, 1);
    EXPECT_EQ(firstTaps, 0);
    EXPECT_TRUE(*firstGone) << "the old scene is destroyed";
    EXPECT_FALSE(Director::get().isInTransition());
}

TEST_F(DirectorTest, FadeRunsTheNewSceneAtOnceAndTheOldOneUntilTheFadeEnds) {
    struct Case {
        float seconds;
        int frames;
    };
    const Case cases[] = {{0.5f, 30}, {1.0f, 60}, {4 / 60.0f, 4}, {7 / 60.0f, 7}, {1 / 60.0f, 1}};
    for (Case c : cases) {
        for (int offset = 0; offset < 3; ++offset) {
            while (frame() % 3 != offset)
                step();  // each phase of the 16667, 16666, 16667 us pattern
            ProbeScene* old = runProbeScene();
            std::shared_ptr<bool> oldGone = old->destroyed;
            int oldFrames = 0, newTaps = 0;
            old->schedule([&] { ++oldFrames; }, 0, eng::Node::kForever, 0, "tick");
            auto* next = ProbeScene::create();
            tapCounter(next, &newTaps);
            int64_t timerAt = -1;
            next->scheduleOnce([&] { timerAt = frame(); }, c.seconds, "built");
            auto* mover = eng::Node::create();
            next->addChild(mover);
            mover->runAction(eng::MoveTo::create(c.seconds, {10, 0}));
            const std::string what =
                std::to_string(c.seconds) + "s from frame " + std::to_string(frame());

            Director::get().replaceScene(next, c.seconds);
            const int64_t start = frame();
            EXPECT_EQ(Director::get().getRunningScene(), next) << what;
            EXPECT_TRUE(next->isRunning()) << what;
            EXPECT_TRUE(old->isRunning()) << what;
            EXPECT_EQ(Director::get().getOutgoingScene(), old) << what;
            EXPECT_FALSE(eng::EventDispatcher::get().isEnabled()) << what;

            for (int i = 1; i < c.frames; ++i) {
                tap({1, 1});
                step();
            }
            EXPECT_EQ(oldFrames, c.frames - 1) << what << ": the old scene keeps running";
            EXPECT_TRUE(old->isRunning()) << what;
            EXPECT_FALSE(eng::EventDispatcher::get().isEnabled()) << what;
            EXPECT_EQ(timerAt, -1) << what;
            step();  // the fade's last frame
            EXPECT_EQ(frame(), start + c.frames);
            EXPECT_EQ(timerAt, start + c.frames) << what << ": the new scene counts from the start";
            EXPECT_EQ(mover->getPositionX(), 10.0f) << what;
            ASSERT_TRUE(*oldGone) << what << ": destroyed as the fade ends";
            EXPECT_EQ(Director::get().getOutgoingScene(), nullptr) << what;
            EXPECT_TRUE(eng::EventDispatcher::get().isEnabled()) << what;
            EXPECT_EQ(newTaps, 0) << what << ": taps during the fade were dropped, not kept";
            tap({1, 1});
            step();
            EXPECT_EQ(newTaps, 1) << what;
            EXPECT_EQ(oldFrames, c.frames) << what;
            scene = next;
        }
    }
}

TEST_F(DirectorTest, NewFadeDuringAFadeEndsTheFirstOne) {
    ProbeScene* a = runProbeScene();
    std::shared_ptr<bool> aGone = a->destroyed;
    auto* b = ProbeScene::create();
    std::shared_ptr<bool> bGone = b->destroyed;
    Director::get().replaceScene(b, 1.0f);
    step(10);
    auto* c = ProbeScene::create();
    Director::get().replaceScene(c, 0.5f);
    EXPECT_EQ(Director::get().getOutgoingScene(), b);
    EXPECT_FALSE(eng::EventDispatcher::get().isEnabled());
    step();
    EXPECT_TRUE(*aGone);
    step(29);
    EXPECT_TRUE(*bGone);
    EXPECT_EQ(Director::get().getRunningScene(), c);
    EXPECT_TRUE(eng::EventDispatcher::get().isEnabled());
}

TEST_F(DirectorTest, ResetLeavesNoObjectBehind) {
    // A bit of everything that holds references: children, actions, timers, listeners, nodes
    // taken out without cleanup, a fade in progress and a pending replace.
    ProbeScene* a = runProbeScene();
    for (int i = 0; i < 5; ++i) {
        auto* n = Probe::create();
        a->addChild(n);
        n->runAction(eng::RepeatForever::create(eng::RotateBy::create(1.0f, 90)));
        n->schedule([] {}, 0.1f, eng::Node::kForever, 0, "tick");
        n->scheduleUpdate();
        auto l = eng::TouchListener::create();
        l->onBegan = [n](const eng::Touches&) { n->setTag(1); };
        n->addEventListener(l);
        auto* child = eng::Node::create();
        n->addChild(child);
        child->runAction(eng::MoveBy::create(5.0f, {1, 1}));
    }
    auto* detached = eng::Node::create();
    a->addChild(detached);
    detached->runAction(eng::RepeatForever::create(eng::DelayTime::create(1.0f)));
    detached->scheduleOnce([] {}, 10.0f, "late");
    step(3);
    detached->removeFromParent(false);  // now only its action and timer hold it
    Director::get().replaceScene(ProbeScene::create(), 1.0f);
    step(5);
    Director::get().replaceScene(ProbeScene::create());
    tap({3, 3});
    // TearDown resets and checks that every object made here is gone.
}

TEST_F(DirectorTest, NodeRemovingItselfInsideItsOwnCallbackIsSafe) {
    struct Case {
        const char* where;
        std::function<void(Probe*, std::function<void()>)> plant;
    };
    const Case cases[] = {
        {"timer", [](Probe* p, std::function<void()> fn) { p->scheduleOnce(fn, 0, "t"); }},
        {"action",
         [](Probe* p, std::function<void()> fn) { p->runAction(eng::CallFunc::create(fn)); }},
        {"action in a sequence",
         [](Probe* p, std::function<void()> fn) {
             p->runAction(eng::Sequence::create(
                 {eng::CallFunc::create(fn), eng::MoveBy::create(1.0f, {5, 5})}));
         }},
        {"update",
         [](Probe* p, std::function<void()> fn) {
             p->onUpdate = [fn](float) { fn(); };
             p->scheduleUpdate();
         }},
        {"touch handler",
         [](Probe* p, std::function<void()> fn) {
             auto l = eng::TouchListener::create();
             l->onBegan = [fn](const eng::Touches&) { fn(); };
             p->addEventListener(l);
             eng::Director::get().queueTouches(eng::TouchPhase::Began, {{0, {1, 1}}});
         }},
        {"key handler",
         [](Probe* p, std::function<void()> fn) {
             auto l = eng::KeyboardListener::create();
             l->onKeyPressed = [fn](eng::KeyCode) { fn(); };
             p->addEventListener(l);
             eng::Director::get().queueKey(eng::KeyCode::Back, true);
         }},
    };
    for (const Case& c : cases) {
        Probe* p = addProbe();
        std::shared_ptr<bool> gone = p->destroyed;
        int calls = 0;
        bool aliveAfter = false;
        c.plant(p, [&, p] {
            ++calls;
            p->removeFromParent();  // the parent held the only reference
            p->setPosition(1, 2);   // the rest of the call still has a live node (ASan)
            p->setTag(5);
            aliveAfter = !*gone && p->getTag() == 5 && !p->isRunning();
        });
        step();
        EXPECT_EQ(calls, 1) << c.where;
        EXPECT_TRUE(aliveAfter) << c.where;
        EXPECT_TRUE(*gone) << c.where << ": destroyed at the end of the frame";
        step(3);
        EXPECT_EQ(calls, 1) << c.where << ": its callbacks ended with it";
        eng::EventDispatcher::get().resetTouches();
    }
}

TEST_F(DirectorTest, StoppedOrEndedDirectorRunsNoFrames) {
    auto* node = addNode();
    int updates = 0;
    node->schedule([&] { ++updates; }, 0, eng::Node::kForever, 0, "tick");
    step();
    EXPECT_EQ(updates, 1);

    int taps = 0;
    tapCounter(scene, &taps);
    tap({1, 1});
    Director::get().stopAnimation();  // background: queued input is dropped too
    step(5);
    EXPECT_EQ(updates, 1);
    Director::get().startAnimation();
    step();
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(taps, 0);

    Director::get().end();
    step(5);
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(Director::get().hasEnded());
}

}  // namespace
