/*
 * Drives the shared Director and Audio singletons directly, so platforms alive at the same time
 * would act on the same state. Input is only queued; a later frame call runs the main loop.
 */
#include "headless/HeadlessPlatform.h"

#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Time.h"

namespace eng::headless {

Platform::Platform(Size window) : window_(window) {
    Director::get().reset();
    Audio::get().setDevice(&audio_);
}

Platform::~Platform() {
    // The members outlive this body, so audio_ is still valid during the reset.
    Director::get().reset();
    Director::get().setRenderer(nullptr);
    // Leaves a device installed by someone else in place.
    if (Audio::get().device() == &audio_) Audio::get().setDevice(nullptr);
}

bool Platform::launch(Application& app) {
    app_ = &app;
    app.initGLContextAttrs();
    Director::get().setOpenGLView(GLView::create("headless", window_));
    return app.applicationDidFinishLaunching();
}

void Platform::frame() {
    auto& director = Director::get();
    // The length depends on the frame's number, counted from 1, not on measured time.
    director.mainLoop(fixedFrameLength(director.frames() + 1, 60));
}

void Platform::frames(int n) {
    // Stops early once the director has ended.
    for (int i = 0; i < n && !Director::get().hasEnded(); ++i) frame();
}

void Platform::background() {
    if (app_) app_->applicationDidEnterBackground();
}

void Platform::foreground() {
    if (app_) app_->applicationWillEnterForeground();
}

void Platform::touch(TouchPhase phase, Vec2 windowPoint) {
    Director::get().queueTouches(phase, {{0, windowPoint}});
}

void Platform::key(KeyCode code) {
    Director::get().queueKey(code, true);
    Director::get().queueKey(code, false);
}

void Platform::setRenderer(Renderer* renderer) {
    Director::get().setRenderer(renderer);
}

}  // namespace eng::headless
