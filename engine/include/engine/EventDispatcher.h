// Touch and key input. Listeners belong to a node and hear events only while that node is in
// the running scene, front-most first (the reverse of draw order). Touch listeners are
// all-at-once: each gets every touch of the event and none can swallow. Disabling the
// dispatcher drops every event, app-wide, until it is enabled again.
//
//     auto listener = eng::TouchListener::create();
//     listener->onBegan = [this](const eng::Touches& t) { onTouchBegan(t); };
//     layer->addEventListener(listener);
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/Types.h"

namespace eng {

class Node;

struct Touch {
    int id = 0;
    Vec2 location;  // window space, design units
    Vec2 previous;  // location at the previous event of this touch
    Vec2 start;     // location where it began
    Vec2 getLocation() const { return location; }
    Vec2 getPreviousLocation() const { return previous; }
    Vec2 getStartLocation() const { return start; }
    Vec2 getDelta() const { return location - previous; }
};
using Touches = std::vector<Touch>;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// Key codes an application tells apart; everything else arrives as Other.
enum class KeyCode {
    Other,
    Back,  // Android back, Escape and Backspace on desktop
    Menu,
    F12,  // desktop: screenshot
    // Keys the application maps itself onto a platform's keys (its own tools on the desktop).
    App1,
    App2,
    App3,
    App4,
};

class EventListener {
  public:
    virtual ~EventListener() = default;
    bool enabled = true;
};

class TouchListener : public EventListener {
  public:
    static std::shared_ptr<TouchListener> create() { return std::make_shared<TouchListener>(); }
    std::function<void(const Touches&)> onBegan, onMoved, onEnded, onCancelled;
};

class KeyboardListener : public EventListener {
  public:
    static std::shared_ptr<KeyboardListener> create() {
        return std::make_shared<KeyboardListener>();
    }
    std::function<void(KeyCode)> onKeyPressed, onKeyReleased;
};

class EventDispatcher {
  public:
    static EventDispatcher& get();
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    // Delivers at once to the listeners of `root`'s subtree (the running scene). Touch
    // locations are in window space; per touch id the dispatcher keeps start and previous.
    void dispatchTouches(Node* root, TouchPhase phase,
                         const std::vector<std::pair<int, Vec2>>& touches);
    void dispatchKey(Node* root, KeyCode code, bool pressed);
    // Forget every touch in progress (scene changes, tests).
    void resetTouches() { active_.clear(); }
    // Number of touches down right now.
    size_t activeTouches() const { return active_.size(); }

  private:
    // The listeners one dispatch reaches, front-most first.
    template <typename L>
    using Heard = std::vector<std::pair<Node*, std::shared_ptr<L>>>;
    template <typename L>
    void collect(Node* root, Heard<L>& out);
    bool enabled_ = true;
    std::vector<Touch> active_;
    // Buffers kept between dispatches, so that a steady stream of events allocates nothing. A
    // dispatch made from inside a handler (depth_ > 0) uses buffers of its own.
    Touches touches_;
    Heard<TouchListener> touchListeners_;
    Heard<KeyboardListener> keyListeners_;
    int depth_ = 0;
};

}  // namespace eng
