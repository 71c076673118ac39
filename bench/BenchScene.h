// A running empty scene on a fresh headless director, and one 1/60 s frame of it: what the
// engine benchmarks measure their frames in; and the busy contents they fill it with.
#pragma once

#include "engine/Actions.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Sprite.h"
#include "engine/Time.h"

namespace bench {

inline eng::Scene* startScene() {
    auto& director = eng::Director::get();
    director.reset();
    auto* view = eng::GLView::create("bench", {1024, 768});
    view->setDesignResolutionSize(1024, 768, eng::ResolutionPolicy::ExactFit);
    director.setOpenGLView(view);
    auto* scene = eng::Scene::create();
    director.runWithScene(scene);
    return scene;
}

inline void step() {
    auto& director = eng::Director::get();
    director.mainLoop(eng::fixedFrameLength(director.frames() + 1, 60));
}

// `count` sprites in a layer of `scene`, each running an endless sequence of move-to and
// scale-to.
inline void addAnimatedSprites(eng::Scene* scene, int64_t count) {
    auto* layer = eng::Layer::create();
    scene->addChild(layer);
    for (int64_t i = 0; i < count; ++i) {
        auto* sprite = eng::Sprite::create();
        sprite->setPosition(float(i % 1024), float(i % 768));
        sprite->runAction(eng::RepeatForever::create(eng::Sequence::create(
            {eng::MoveTo::create(0.5f, {float((i * 7) % 1024), float((i * 13) % 768)}),
             eng::ScaleTo::create(0.3f, 1.5f), eng::ScaleTo::create(0.3f, 1.0f)})));
        layer->addChild(sprite);
    }
}

// `count` nodes of `scene` with an all-at-once touch listener each, counting into `heard` the
// touches that begin (or, with `onMove`, that move). Returns the last node.
inline eng::Node* addCountingListeners(eng::Scene* scene, int64_t count, int& heard,
                                       bool onMove = false) {
    eng::Node* last = nullptr;
    for (int64_t i = 0; i < count; ++i) {
        auto* node = eng::Node::create();
        auto listener = eng::TouchListener::create();
        auto countOne = [&heard](const eng::Touches&) { ++heard; };
        if (onMove)
            listener->onMoved = countOne;
        else
            listener->onBegan = countOne;
        node->addEventListener(listener);
        scene->addChild(node);
        last = node;
    }
    return last;
}

}  // namespace bench
