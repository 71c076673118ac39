/*
 * Delivers touches and keys to the listeners on the nodes below a given root. A dispatch gathers
 * the matching listeners front-most first, keeps their nodes alive and calls the callback for the
 * event. The lists are members reused from one dispatch to the next; depth_ counts the dispatches
 * in progress, so that one started from inside a callback uses lists of its own.
 */
#include "engine/EventDispatcher.h"

#include <algorithm>

#include "engine/Context.h"
#include "engine/Node.h"

namespace eng {

EventDispatcher& EventDispatcher::get() {
    return Context::get().dispatcher();
}

namespace {

// While alive, the nodes of a dispatch's listeners stay alive, even if removed meanwhile; then
// the list is emptied (keeping its capacity for the next dispatch) and they are let go.
template <typename Heard>
class Holding {
  public:
    explicit Holding(Heard& heard) : heard_(heard) {
        for (auto& entry : heard_) entry.first->retain();
    }
    ~Holding() {
        for (auto& entry : heard_) entry.first->release();
        heard_.clear();
    }
    // A copy would release every node a second time.
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

  private:
    Heard& heard_;
};

}  // namespace

template <typename L>
void EventDispatcher::collect(Node* root, Heard<L>& out) {
    root->walk([&](Node* node) {
        for (const auto& listener : node->eventListeners())
            if (auto typed = std::dynamic_pointer_cast<L>(listener)) out.emplace_back(node, typed);
    });
    // This also reverses the listeners of a single node: the last in its list is heard first.
    std::reverse(out.begin(), out.end());  // front-most first
}

void EventDispatcher::dispatchTouches(Node* root, TouchPhase phase,
                                      const std::vector<std::pair<int, Vec2>>& points) {
    const bool nested = depth_ > 0;
    Touches ownTouches;
    Heard<TouchListener> ownListeners;
    Touches& touches = nested ? ownTouches : touches_;
    Heard<TouchListener>& listeners = nested ? ownListeners : touchListeners_;
    touches.clear();

    // Touch bookkeeping happens even while disabled, so a touch that began unheard still ends.
    for (const auto& [id, at] : points) {
        auto it = std::find_if(active_.begin(), active_.end(),
                               [&, touchId = id](const Touch& t) { return t.id == touchId; });
        // A move or end with an unknown id gets a fresh record at its point, and a repeated begin
        // replaces the old record. If id 3 goes from (10, 10) to (14, 10), previous becomes (10,
        // 10) and location (14, 10).
        if (phase == TouchPhase::Began || it == active_.end()) {
            if (it != active_.end()) active_.erase(it);
            active_.push_back({id, at, at, at});
            it = active_.end() - 1;
        }
        it->previous = it->location;
        it->location = at;
        if (phase == TouchPhase::Began) it->previous = at;
        // Added before the erase below, which invalidates the iterator, so listeners still receive
        // a touch that has ended.
        touches.push_back(*it);
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) active_.erase(it);
    }
    if (!enabled_ || !root || touches.empty()) return;

    collect(root, listeners);
    Holding hold(listeners);
    ++depth_;
    for (auto& [node, listener] : listeners) {
        // Checked just before each call, since an earlier callback may have disabled this listener
        // or taken its node out of the scene. enabled_ is read only before the loop, so switching
        // it off in a callback counts from the next dispatch.
        if (!listener->enabled || !node->isRunning()) continue;
        const auto& fn = phase == TouchPhase::Began   ? listener->onBegan
                         : phase == TouchPhase::Moved ? listener->onMoved
                         : phase == TouchPhase::Ended ? listener->onEnded
                                                      : listener->onCancelled;
        if (fn) fn(touches);
    }
    --depth_;
}

void EventDispatcher::dispatchKey(Node* root, KeyCode code, bool pressed) {
    if (!enabled_ || !root) return;
    Heard<KeyboardListener> ownListeners;
    Heard<KeyboardListener>& listeners = depth_ > 0 ? ownListeners : keyListeners_;
    collect(root, listeners);
    Holding hold(listeners);
    ++depth_;
    for (auto& [node, listener] : listeners) {
        if (!listener->enabled || !node->isRunning()) continue;
        const auto& fn = pressed ? listener->onKeyPressed : listener->onKeyReleased;
        if (fn) fn(code);
    }
    --depth_;
}

}  // namespace eng
