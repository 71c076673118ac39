// The pattern every screen and panel of the game follows: a layer class built by a static
// factory (and a second one that wraps it in a scene), the design-to-window factors sx, sy, s,
// one all-at-once touch listener and one key listener bound to the class's own handlers, and
// TouchOn / TouchOff, which switch the app-wide event dispatcher.
//
//     class StartScreen : public GameLayer<StartScreen> {
//     public:
//         static constexpr std::string_view kClassName = "StartScreen";
//         bool init() override;
//         void onTouchesBegan(const eng::Touches&); ...   // what listenTouches binds
//     };
//     eng::Director::get().runWithScene(StartScreen::createScene());
//
// The class's handlers are plain members reached through bound callbacks; the skeleton adds no
// virtual operation. A class that needs no handler of some kind simply does not register it.
#pragma once

#include <string>
#include <string_view>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Layer.h"
#include "engine/Ref.h"

namespace skeleton {
// Enable / disable the engine's event dispatcher: one switch for every touch and key of the app.
void touchOn();
void touchOff();
// The first touch of an event converted into `node`'s space.
eng::Vec2 firstTouchIn(const eng::Node* node, const eng::Touches& touches);
// The touch-end log line of a scene ("NAME touch at X Y").
void logTouch(std::string_view who, eng::Vec2 point);
// True while `node` belongs to the running scene; false in a scene that is fading out, whose
// timers still fire until the fade ends.
bool inRunningScene(const eng::Node* node);
// Hands the time back to every ancestor of `node` whose timers the back key paused.
void resumePausedAncestors(eng::Node* node);
}  // namespace skeleton

template <typename T>
class GameLayer : public eng::Layer {
  public:
    // Allocates the layer and runs its creation step; null when that fails.
    static T* create() {
        T* layer = eng::makeAutoreleased<T>();
        if (layer) layer->setName(std::string(T::kClassName));
        return layer;
    }
    // An empty scene holding a new layer as its only direct child.
    static eng::Scene* createScene() {
        T* layer = create();
        if (!layer) return nullptr;
        eng::Scene* scene = eng::Scene::create();
        scene->addChild(layer);
        return scene;
    }

    void TouchOn() { skeleton::touchOn(); }
    void TouchOff() { skeleton::touchOff(); }
    void EntrySound() {}

  protected:
    // Window size and the design-to-window factors (all 1 under the 1024 x 768 design size).
    void computeFactors() {
        winSize = eng::Director::get().getWinSize();
        sx = winSize.width / 1024.0f;
        sy = winSize.height / 768.0f;
        s = (sx + sy) / 2;
    }
    // Key released goes to T::onKeyReleased(eng::KeyCode).
    void listenKeys() {
        auto listener = eng::KeyboardListener::create();
        listener->onKeyReleased = [this](eng::KeyCode code) { self().onKeyReleased(code); };
        addEventListener(listener);
    }
    // Began, moved and ended go to T's three handlers; a cancelled touch counts as ended.
    void listenTouches() {
        auto listener = eng::TouchListener::create();
        listener->onBegan = [this](const eng::Touches& t) { self().onTouchesBegan(t); };
        listener->onMoved = [this](const eng::Touches& t) { self().onTouchesMoved(t); };
        listener->onEnded = [this](const eng::Touches& t) { self().onTouchesEnded(t); };
        listener->onCancelled = [this](const eng::Touches& t) { self().onTouchesEnded(t); };
        addEventListener(listener);
    }
    // Only the ended (and cancelled) phase goes to T::onTouchesEnded.
    void listenTouchEnds() {
        auto listener = eng::TouchListener::create();
        listener->onEnded = [this](const eng::Touches& t) { self().onTouchesEnded(t); };
        listener->onCancelled = [this](const eng::Touches& t) { self().onTouchesEnded(t); };
        addEventListener(listener);
    }
    // The first touch of an event in this layer's space.
    eng::Vec2 touchPoint(const eng::Touches& touches) const {
        return skeleton::firstTouchIn(this, touches);
    }

    eng::Size winSize;
    float sx = 1, sy = 1, s = 1;

  private:
    T& self() { return static_cast<T&>(*this); }
};
