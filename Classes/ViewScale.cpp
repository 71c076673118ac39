/*
 * Polls the stored values every frame, so a banner that appears or goes takes effect without any
 * notification. addTo sets the target only after create, and until then update does nothing.
 */
#include "ViewScale.h"

#include "GameGlobals.h"
#include "engine/KeyValueStore.h"

ViewScale* ViewScale::addTo(eng::Node* scene) {
    auto* viewScale = create();
    if (!viewScale) return nullptr;
    scene->addChild(viewScale, 100);
    viewScale->scaleView(scene);
    return viewScale;
}

bool ViewScale::init() {
    if (!Layer::init()) return false;
    listenKeys();
    computeFactors();
    listenTouches();
    scheduleUpdate();
    TouchOn();
    return true;
}

void ViewScale::update(float) {
    if (!target) return;
    const auto& store = eng::KeyValueStore::get();
    if (store.getBoolForKey(keys::kViewScale)) {
        bool top = store.getBoolForKey(keys::kBannerPosTop);
        // An anchor at y 0 holds the bottom edge still, so the room opens at the top: a rate of
        // 0.9 frees the upper tenth.
        target->setAnchorPoint(top ? eng::Vec2{0.5f, 0} : eng::Vec2{0.5f, 1});
        target->setScaleY(store.getFloatForKey(keys::kScaleRate));
    } else {
        target->setScaleY(1);
    }
}

void ViewScale::onTouchesBegan(const eng::Touches& touches) {
    (void)touchPoint(touches);
}
void ViewScale::onTouchesMoved(const eng::Touches& touches) {
    (void)touchPoint(touches);
}
void ViewScale::onTouchesEnded(const eng::Touches& touches) {
    skeleton::logTouch(kClassName, touchPoint(touches));
}
