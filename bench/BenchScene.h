// A running empty scene on a fresh headless director, and one 1/60 s frame of it: what the
// engine benchmarks measure their frames in.
#pragma once

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Time.h"

namespace bench {

inline eng::Scene* startScene() {
    auto& director = eng::Director::get();
    director.reset();
    auto* view = eng::GLView::create("bench");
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

}  // namespace bench
