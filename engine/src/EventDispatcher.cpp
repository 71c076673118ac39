#include "engine/EventDispatcher.h"

#include <algorithm>

#include "engine/Node.h"

namespace eng {

EventDispatcher& EventDispatcher::get() {
    static EventDispatcher dispatcher;
    return dispatcher;
}

template <typename L>
void EventDispatcher::collect(Node* root, std::vector<std::pair<Node*, std::shared_ptr<L>>>& out) {
    root->walk([&](Node* node) {
        for (const auto& listener : node->eventListeners())
            if (auto typed = std::dynamic_pointer_cast<L>(listener)) out.emplace_back(node, typed);
    });
    std::reverse(out.begin(), out.end());  // front-most first
}

void EventDispatcher::dispatchTouches(Node* root, TouchPhase phase,
                                      const std::vector<std::pair<int, Vec2>>& points) {
    // Touch bookkeeping happens even while disabled, so a touch that began unheard still ends.
    Touches touches;
    for (const auto& [id, at] : points) {
        auto it = std::find_if(active_.begin(), active_.end(), [&](const Touch& t) { return t.id == id; });
        if (phase == TouchPhase::Began || it == active_.end()) {
            if (it != active_.end()) active_.erase(it);
            active_.push_back({id, at, at, at});
            it = active_.end() - 1;
        }
        it->previous = it->location;
        it->location = at;
        if (phase == TouchPhase::Began) it->previous = at;
        touches.push_back(*it);
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) active_.erase(it);
    }
    if (!enabled_ || !root || touches.empty()) return;

    std::vector<std::pair<Node*, std::shared_ptr<TouchListener>>> listeners;
    collect(root, listeners);
    // Listener nodes stay alive until the dispatch is over, even if removed meanwhile.
    std::vector<RefPtr<Node>> keep(listeners.size());
    for (size_t i = 0; i < listeners.size(); ++i) keep[i] = listeners[i].first;
    for (auto& [node, listener] : listeners) {
        if (!listener->enabled || !node->isRunning()) continue;
        const auto& fn = phase == TouchPhase::Began   ? listener->onBegan
                         : phase == TouchPhase::Moved ? listener->onMoved
                         : phase == TouchPhase::Ended ? listener->onEnded
                                                      : listener->onCancelled;
        if (fn) fn(touches);
    }
}

void EventDispatcher::dispatchKey(Node* root, KeyCode code, bool pressed) {
    if (!enabled_ || !root) return;
    std::vector<std::pair<Node*, std::shared_ptr<KeyboardListener>>> listeners;
    collect(root, listeners);
    std::vector<RefPtr<Node>> keep(listeners.size());
    for (size_t i = 0; i < listeners.size(); ++i) keep[i] = listeners[i].first;
    for (auto& [node, listener] : listeners) {
        if (!listener->enabled || !node->isRunning()) continue;
        const auto& fn = pressed ? listener->onKeyPressed : listener->onKeyReleased;
        if (fn) fn(code);
    }
}

}  // namespace eng
