/*
 * Creates layers and scenes that are placed by their lower-left corner and take the window size
 * the Director reports at init time.
 */
#include "engine/Layer.h"

#include "engine/Director.h"

namespace eng {

Layer* Layer::create() {
    return makeAutoreleased<Layer>();
}

bool Layer::init() {
    setPlacedByCorner(true);
    setContentSize(Director::get().getWinSize());
    return true;
}

Scene* Scene::create() {
    return makeAutoreleased<Scene>();
}

bool Scene::init() {
    setPlacedByCorner(true);
    setContentSize(Director::get().getWinSize());
    return true;
}

}  // namespace eng
