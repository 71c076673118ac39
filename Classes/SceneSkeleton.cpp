/*
 * Holds the non-template helpers behind GameLayer: input switching, deferred steps, music, held
 * timers and touch filtering. Deferred callbacks are wrapped so that the check for the running
 * scene is made when they fire, not when they are armed. PopupTouches remembers the ids of touches
 * begun while isExitShow is set, and the layer's moved and ended callbacks ask it before passing
 * an event on.
 */
#include "SceneSkeleton.h"

#include <algorithm>
#include <cmath>

#include "GameGlobals.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"

namespace skeleton {

void touchOn() {
    eng::EventDispatcher::get().setEnabled(true);
}
void touchOff() {
    eng::EventDispatcher::get().setEnabled(false);
}

eng::Vec2 firstTouchIn(const eng::Node* node, const eng::Touches& touches) {
    if (touches.empty()) return {};
    return node->convertToNodeSpace(touches.front().getLocation());
}

void logTouch(std::string_view who, eng::Vec2 point) {
    eng::log::debug(who, "touch at %d %d", int(std::lround(point.x)), int(std::lround(point.y)));
}

// Climbs to the topmost ancestor and compares it with the running scene; a null node gives false.
bool inRunningScene(const eng::Node* node) {
    const eng::Node* root = node;
    while (root && root->getParent()) root = root->getParent();
    return root && root == eng::Director::get().getRunningScene();
}

std::function<void()> whileRunning(const eng::Node* owner, std::function<void()> fn) {
    return [owner, fn = std::move(fn)] {
        if (inRunningScene(owner)) fn();
    };
}

eng::CallFunc* call(const eng::Node* owner, std::function<void()> fn) {
    return eng::CallFunc::create(whileRunning(owner, std::move(fn)));
}

void playMusic(std::string_view file, bool loop, float volume) {
    eng::Audio& audio = eng::Audio::get();
    audio.playBackgroundMusic(file, loop);
    audio.setBackgroundMusicVolume(volume);
}

void holdPending(eng::Node* node) {
    eng::Scheduler::get().hold(node);
}

void releaseHeld(eng::Node* node) {
    // Ancestors are released too, while holdPending holds only the node it is given.
    for (eng::Node* n = node; n; n = n->getParent()) eng::Scheduler::get().release(n);
}

// A touch id begins afresh each time: an end that was never heard (input switched off) leaves
// nothing behind.
void PopupTouches::began(const eng::Touches& touches) {
    for (const eng::Touch& t : touches) {
        std::erase(unheard_, t.id);
        if (isExitShow) unheard_.push_back(t.id);
    }
}

bool PopupTouches::unheardMove(const eng::Touches& touches) const {
    return !touches.empty() &&
           std::find(unheard_.begin(), unheard_.end(), touches.front().id) != unheard_.end();
}

bool PopupTouches::unheardEnd(const eng::Touches& touches) {
    // Asked before the ids are erased; afterwards the answer would be false each time.
    const bool unheard = unheardMove(touches);
    for (const eng::Touch& t : touches) std::erase(unheard_, t.id);
    return unheard;
}

void ignoreTouchesBegunUnderPopup(eng::Node* control) {
    std::vector<std::shared_ptr<eng::EventListener>> own;
    // Collected before the guard is added, so the guard never disables itself.
    for (const auto& listener : control->eventListeners())
        if (std::dynamic_pointer_cast<eng::TouchListener>(listener)) own.push_back(listener);
    // Registered after the control's own listeners, so it hears each touch first.
    auto guard = eng::TouchListener::create();
    guard->onBegan = [own](const eng::Touches&) {
        // Set only when a touch begins, so a popup that opens in mid-touch leaves the control's
        // listeners enabled.
        for (const auto& listener : own) listener->enabled = !isExitShow;
    };
    control->addEventListener(guard);
}

}  // namespace skeleton
