// The application the window tests run: it builds its one scene at launch with the function it
// is given, in the game's 1024 x 768 design space, and ignores the background and the
// foreground (a test that hears them overrides those two).
//
//     SceneApp app([&](eng::Scene* scene) { scene->addChild(eng::Sprite::create("a.png")); });
#pragma once

#include <functional>
#include <utility>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Layer.h"

class SceneApp : public eng::Application {
  public:
    explicit SceneApp(std::function<void(eng::Scene*)> build) : build_(std::move(build)) {}
    void initGLContextAttrs() override { eng::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8}); }
    bool applicationDidFinishLaunching() override {
        auto& director = eng::Director::get();
        director.getOpenGLView()->setDesignResolutionSize(1024, 768,
                                                          eng::ResolutionPolicy::ExactFit);
        auto* scene = eng::Scene::create();
        build_(scene);
        director.runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

  private:
    std::function<void(eng::Scene*)> build_;
};
