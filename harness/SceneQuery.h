// Looking at the running scene as a test or the page's hooks do: which scene runs, the sprites
// that show a picture (in draw order, hidden ones included), whether a child would see a node,
// where it stands on the screen, and the whole node tree as JSON lines. Reads only the director,
// so every platform's tests (the headless driver, the browser page, the scenario runner) share
// it.
//
//     if (scenequery::sceneName() == "LevelScreen") tap(scenequery::center(s));
#pragma once

#include <string>
#include <string_view>

#include "engine/Layer.h"
#include "engine/Sprite.h"

namespace scenequery {

eng::Scene* scene();
// The running scene's layer (its only direct child), or null.
eng::Node* sceneLayer();
// The class name of the running scene's layer ("" when none).
std::string sceneName();
template <typename T>
T* layer() {
    return dynamic_cast<T*>(sceneLayer());
}
// The k-th (from 1) sprite in draw order over the running scene showing `picture`, hidden ones
// included; null when there is none.
eng::Sprite* sprite(std::string_view picture, int k = 1);
int count(std::string_view picture);
// A child would see it: visible with all its ancestors, displayed opacity > 0 and non-zero scale
// along the whole chain.
bool shown(const eng::Node* node);
// The centre of the node's bounding box in window space.
eng::Vec2 center(const eng::Node* node);
// The node tree of the running scene as JSON lines, each node before its children, the children
// in draw order.
std::string dump();

}  // namespace scenequery
