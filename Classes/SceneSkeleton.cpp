#include "SceneSkeleton.h"

#include <cmath>

#include "engine/Log.h"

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

bool inRunningScene(const eng::Node* node) {
    const eng::Node* root = node;
    while (root && root->getParent()) root = root->getParent();
    return root && root == eng::Director::get().getRunningScene();
}

void resumePausedAncestors(eng::Node* node) {
    for (eng::Node* n = node ? node->getParent() : nullptr; n; n = n->getParent())
        if (n->areTimersPaused()) n->resumeTimers();
}

}  // namespace skeleton
