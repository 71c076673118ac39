// Moving through a decoration scene the way a child does: to a category's page and its thumb,
// to an item's page and the item, and closing the item strip, each followed by the wait the
// frame needs before it reacts again (0.7 s for a page turn, 2.1 s for a strip switch, 0.3 s
// after a pick).
//
//     class ThaliViewTest : public DecorationTest<ThaliView, 9> {};
//     auto* t = start(); choose(t, 3); pick(t, 2); close(t);
#pragma once

#include "DecorationFrame.h"
#include "ExitPopoupView.h"
#include "GameTest.h"

namespace decorate {

inline void turnTo(GameDriver& game, int page, int current, eng::Sprite* prev, eng::Sprite* next) {
    for (; current < page; ++current) {
        game.tap(next);
        game.wait(0.7);
    }
    for (; current > page; --current) {
        game.tap(prev);
        game.wait(0.7);
    }
}

// Taps category thumb n (going to its page first) and waits for the item strip.
template <typename Scene>
void choose(GameDriver& game, Scene* scene, int n) {
    turnTo(game, (n - 1) / decor::kPageSize, scene->getMainPage(), scene->mainPrev(),
           scene->mainNext());
    game.tap(scene->mainThumb(n));
    game.wait(2.1);
}

// Taps slot k (going to its page first); the input pause is left to the caller.
template <typename Scene>
void pickNow(GameDriver& game, Scene* scene, int k) {
    turnTo(game, (k - 1) / decor::kPageSize, scene->getSubPage(), scene->subPrev(),
           scene->subNext());
    game.tap(scene->subThumb(k));
}

// Taps slot k and waits out the input pause.
template <typename Scene>
void pick(GameDriver& game, Scene* scene, int k) {
    pickNow(game, scene, k);
    game.wait(0.3);
}

template <typename Scene>
void close(GameDriver& game, Scene* scene) {
    game.tap(scene->subClose());
    game.wait(2.1);
}

// The exit popup over the scene, or null.
template <typename Scene>
ExitPopoupView* popup(Scene* scene) {
    for (eng::Node* child : scene->getSettingPanel()->getChildren())
        if (auto* p = dynamic_cast<ExitPopoupView*>(child)) return p;
    return nullptr;
}

}  // namespace decorate

// The fixture of one decoration scene at its level.
template <typename Scene, int Level>
class DecorationTest : public GameTest {
  protected:
    // Straight into the scene, past the settings panel's first 1.5 s unless told otherwise.
    Scene* start(double settle = 1.6) {
        options.launch = false;
        EXPECT_TRUE(game().startLevel(Level));
        game().wait(settle);
        return game().template layer<Scene>();
    }
    void choose(Scene* scene, int n) { decorate::choose(game(), scene, n); }
    void pickNow(Scene* scene, int k) { decorate::pickNow(game(), scene, k); }
    void pick(Scene* scene, int k) { decorate::pick(game(), scene, k); }
    void close(Scene* scene) { decorate::close(game(), scene); }
    ExitPopoupView* popup(Scene* scene) { return decorate::popup(scene); }
};
