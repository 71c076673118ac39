/*
 * Sets the engine up in steps that the platform triggers: picture budget at construction, surface
 * format, then view, timing and first scene at launch.
 */
#include "GameApplication.h"

#include "StartScreen.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/TextureCache.h"

GameApplication::GameApplication() {
    eng::TextureCache::get().setBudget(kPictureBudget);
}

void GameApplication::initGLContextAttrs() {
    // red, green, blue, alpha, depth, stencil
    eng::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8});
}

bool GameApplication::applicationDidFinishLaunching() {
    auto& director = eng::Director::get();
    // A view that already exists is kept; the design resolution below is applied either way.
    if (!director.getOpenGLView())
        director.setOpenGLView(eng::GLView::create("Velmorati", kDesignSize));
    director.setDisplayStats(false);
    director.setAnimationInterval(1.0 / 60);
    // Comes before the first scene is built, because scenes lay themselves out in design units. A
    // 2048 x 1152 window gives factors 2 and 1.5.
    director.getOpenGLView()->setDesignResolutionSize(kDesignSize.width, kDesignSize.height,
                                                      eng::ResolutionPolicy::ExactFit);
    director.runWithScene(StartScreen::createScene());
    return true;
}

void GameApplication::applicationDidEnterBackground() {
    eng::Director::get().stopAnimation();
    eng::Audio::get().pauseBackgroundMusic();
    eng::Audio::get().pauseAllEffects();
}

// Mirrors applicationDidEnterBackground call for call; anything paused there needs its counterpart
// here.
void GameApplication::applicationWillEnterForeground() {
    eng::Director::get().startAnimation();
    eng::Audio::get().resumeBackgroundMusic();
    eng::Audio::get().resumeAllEffects();
}
