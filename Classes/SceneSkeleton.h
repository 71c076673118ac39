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
//
// Two rules hold for every layer built on it:
// - Deferred steps run only while their layer is in the running scene. Every timer the layer
//   arms (its scheduleOnce and schedule hide the engine's) and every call step made with call()
//   does nothing once the layer is fading out or gone, so a scene the child has left starts no
//   music, no effect and no change of shared state.
// - Under the exit popup only new touches are ignored: a touch that began before the popup goes
//   on to its end, and one that began under it is not heard by the moved and ended handlers
//   (each began handler tests isExitShow itself).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Actions.h"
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
// `fn` as a deferred step of `owner`: it does nothing unless `owner` is in the running scene.
// `owner` must outlive the step (the step is a timer or action of it or of its subtree).
std::function<void()> whileRunning(const eng::Node* owner, std::function<void()> fn);
// A call step of an action sequence, through the same rule.
eng::CallFunc* call(const eng::Node* owner, std::function<void()> fn);
// Starts `file` as the background music at `volume`: every piece of music plays at its own
// volume, whatever the music before it was set to.
void playMusic(std::string_view file, bool loop, float volume = 1.0f);
// Keeps the timers and per-frame update `node` has pending now, with the time they have left,
// until released; what it arms meanwhile runs as usual (the back key in an activity).
void holdPending(eng::Node* node);
// Hands the held time back to `node` and every ancestor of it.
void releaseHeld(eng::Node* node);

// The touches of one layer that began under the exit popup, so that their moves and end are not
// heard. Only the first touch of an event is looked at, as the handlers do.
class PopupTouches {
  public:
    void began(const eng::Touches& touches);
    // True when the event's first touch began under the popup; an end forgets its touches.
    bool unheardMove(const eng::Touches& touches) const;
    bool unheardEnd(const eng::Touches& touches);

  private:
    std::vector<int> unheard_;  // touch ids
};

// Lets `control` (a node with a touch listener of its own, such as a slider) ignore touches that
// begin under the exit popup, while a touch it already follows goes on to its end.
void ignoreTouchesBegunUnderPopup(eng::Node* control);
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

    // The engine's timers, as deferred steps of this layer (see the rules above).
    void scheduleOnce(std::function<void()> fn, float delay, std::string key) {
        eng::Node::scheduleOnce(skeleton::whileRunning(this, std::move(fn)), delay, std::move(key));
    }
    void schedule(std::function<void()> fn, float interval, int times, float delay,
                  std::string key) {
        eng::Node::schedule(skeleton::whileRunning(this, std::move(fn)), interval, times, delay,
                            std::move(key));
    }
    // A call step for an action sequence, as a deferred step of this layer.
    eng::CallFunc* call(std::function<void()> fn) const {
        return skeleton::call(this, std::move(fn));
    }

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
    // Began, moved and ended go to T's three handlers; a cancelled touch counts as ended. The
    // moves and end of a touch that began under the exit popup are not passed on.
    void listenTouches() {
        auto listener = eng::TouchListener::create();
        listener->onBegan = [this](const eng::Touches& t) {
            popupTouches.began(t);
            self().onTouchesBegan(t);
        };
        listener->onMoved = [this](const eng::Touches& t) {
            if (!popupTouches.unheardMove(t)) self().onTouchesMoved(t);
        };
        auto ended = [this](const eng::Touches& t) {
            if (!popupTouches.unheardEnd(t)) self().onTouchesEnded(t);
        };
        listener->onEnded = ended;
        listener->onCancelled = ended;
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
    skeleton::PopupTouches popupTouches;
};
