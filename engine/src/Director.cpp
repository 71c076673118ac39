/*
 * Runs the game frame by frame and decides which scene is shown. Each mainLoop call takes a fixed
 * path: a waiting scene swap, queued input, actions, updates and timers, audio, fade progress,
 * drawing, then the clean-up of what the frame let go. A plain scene change waits in next_ for the
 * next frame, while a fade enters the new scene at once and keeps the old one in outgoing_ until
 * finishFade. draw() compares the frame and scene counters to see whether a new scene has been
 * drawn yet.
 */
#include "engine/Director.h"

#include <algorithm>
#include <chrono>

#include "engine/Action.h"
#include "engine/Audio.h"
#include "engine/Context.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Renderer.h"
#include "engine/Scheduler.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace eng {

Director& Director::get() {
    return Context::get().director();
}

void Director::setOpenGLView(GLView* view) {
    view_ = view;
}

Size Director::getWinSize() const {
    if (!view_) return {};  // no window yet: nothing has a size
    return view_->hasDesignResolution() ? view_->getDesignResolutionSize() : view_->getFrameSize();
}

void Director::runWithScene(Scene* scene) {
    if (!scene || running_) return;
    sceneGivenAt_ = frame_;
    running_ = scene;
    ++scenesRun_;
    scene->onEnter();
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    sceneGivenAt_ = frame_;
    // Only noted here; mainLoop swaps it in at the start of its next frame. A second call before
    // then overwrites the first, whose scene is then not entered.
    next_ = scene;
}

void Director::replaceScene(Scene* scene, float seconds) {
    if (!scene) return;
    if (seconds <= 0 || !running_) {
        replaceScene(scene);
        return;
    }
    // outgoing_ has room for one scene, so a fade under way is ended first; otherwise its old
    // scene would miss onExit and cleanup.
    if (outgoing_) finishFade();
    sceneGivenAt_ = frame_;
    // Drops a plain change still waiting, which would otherwise swap in on the next frame and cut
    // this fade short.
    next_ = nullptr;
    outgoing_ = running_;
    running_ = scene;
    ++scenesRun_;
    scene->onEnter();
    fadeSeconds_ = seconds;
    fadeElapsed_ = 0;
    fadeStartFrame_ = frame_;
    EventDispatcher::get().setEnabled(false);
}

void Director::swapToNext() {
    // Keeps the old scene alive for onExit and cleanup once running_ points elsewhere.
    RefPtr<Scene> old = running_;
    if (outgoing_) finishFade();
    running_ = next_;
    ++scenesRun_;
    next_ = nullptr;
    if (old) {
        old->onExit();
        old->cleanup();
        releasePending_ = true;
    }
    EventDispatcher::get().resetTouches();
    running_->onEnter();
}

void Director::finishFade() {
    RefPtr<Scene> old = outgoing_;
    // Cleared before the callbacks, so that a scene change made from onExit finds no fade under
    // way and does not end this one twice.
    outgoing_ = nullptr;
    old->onExit();
    old->cleanup();
    releasePending_ = true;
    EventDispatcher::get().setEnabled(true);
}

void Director::stopAnimation() {
    animating_ = false;
    input_.clear();
}

void Director::queueTouches(TouchPhase phase, std::vector<std::pair<int, Vec2>> touches) {
    // The first field tells keys from touches; mainLoop reads only the fields of that kind, so the
    // others are fillers.
    input_.push_back({false, phase, std::move(touches), KeyCode::Other, false});
}

void Director::queueKey(KeyCode code, bool pressed) {
    input_.push_back({true, TouchPhase::Began, {}, code, pressed});
}

void Director::mainLoop(Micros dt) {
    if (endRequested_ || !animating_) return;
    const auto started = std::chrono::steady_clock::now();
    ++frame_;
    time_ += dt;
    Scheduler::get().beginFrame(frame_);
    TextureCache::get().collect();

    if (next_) swapToNext();

    while (!input_.empty()) {
        // Taken off the queue before it is dispatched, so a handler may queue more input, handled
        // in this same loop, or empty the queue through stopAnimation.
        InputEvent e = std::move(input_.front());
        input_.pop_front();
        // Read anew for each event, because a handler can start a fade and change running_; the
        // reference keeps the scene alive during the dispatch.
        RefPtr<Scene> scene = running_;
        if (e.isKey)
            EventDispatcher::get().dispatchKey(scene.get(), e.key, e.pressed);
        else
            EventDispatcher::get().dispatchTouches(scene.get(), e.phase, e.touches);
    }

    // Actions started by this frame's input (or before it) take their first step in this frame,
    // as if the touch had come in just before it; actions started from now on wait for the next.
    ActionManager::get().beginFrame(frame_);
    ActionManager::get().step(frame_, dt);
    Scheduler::get().runUpdates(dt);
    Scheduler::get().runTimers(dt);
    Audio::get().advance(dt);

    // A fade started during this frame gets no time from it, so its first picture is drawn at
    // elapsed 0.
    if (outgoing_ && frame_ > fadeStartFrame_) {
        fadeElapsed_ += dt;
        if (timeReached(fadeElapsed_, toMicros(fadeSeconds_))) finishFade();
    }

    if (!endRequested_) draw();
    // Must come before the texture release below: objects still waiting in the pool could hold on
    // to textures.
    AutoreleasePool::get().drain();
    if (releasePending_) {
        // The replaced scene is gone by now, and what it alone showed with it.
        releasePending_ = false;
        TextureCache::get().releaseUnused(TextureCache::Release::sceneChange, renderer_);
    }
    lastFrameSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (frameObserver_) frameObserver_(lastFrameSeconds_);
}

void Director::draw() {
    if (!renderer_) return;
    TextureCache& textures = TextureCache::get();
    // The frame that built a new scene has spent its share already: the pictures the scene took
    // up go to the GPU from the next frame on (held, or in the fade's first half).
    if (sceneGivenAt_ != frame_) renderer_->prepareTextures(textures.arrivedPictures());
    const bool picturesComing =
        textures.picturesOnTheirWay() > 0 || !textures.arrivedPictures().empty();
    // True from a scene's entry until its first drawing: after the first runWithScene the counters
    // are 1 and 0, and drawing makes them equal. A fade is not held, as it has the old scene to
    // show.
    const bool sceneUnseen = scenesRun_ != scenesDrawn_ && !outgoing_;
    if (holdForPictures_ && sceneUnseen && picturesComing && heldFrames_ < kMaxHeldFrames) {
        ++heldFrames_;
        return;
    }
    heldFrames_ = 0;
    scenesDrawn_ = scenesRun_;
    renderer_->beginFrame(getWinSize());
    if (outgoing_) {
        // First half: the old scene darkens; second half: the new one comes out of black.
        const double t =
            std::clamp(double(fadeElapsed_) / double(toMicros(fadeSeconds_)), 0.0, 1.0);
        // With a fade of 1 s, 0.25 s in gives t = 0.25 and an overlay of 128 over the old scene;
        // 0.75 s gives 128 again, over the new one. The scenes change places at t = 0.5, under a
        // full 255.
        if (t < 0.5) {
            outgoing_->visit(*renderer_, Affine{}, 255);
            renderer_->fadeOverlay(uint8_t(std::lround(t * 2 * 255)));
        } else {
            running_->visit(*renderer_, Affine{}, 255);
            renderer_->fadeOverlay(uint8_t(std::lround((1 - t) * 2 * 255)));
        }
    } else if (running_) {
        running_->visit(*renderer_, Affine{}, 255);
    }
    renderer_->endFrame();
}

void Director::reset() {
    for (RefPtr<Scene>* s : {&outgoing_, &running_, &next_}) {
        // A scene waiting in next_ has not been entered by the director, so it gets cleanup
        // without onExit.
        if (*s && (*s)->isRunning()) (*s)->onExit();
        if (*s) (*s)->cleanup();
        *s = nullptr;
    }
    ActionManager::get().clear();
    Scheduler::get().clear();
    AutoreleasePool::get().drain();
    input_.clear();
    EventDispatcher::get().setEnabled(true);
    EventDispatcher::get().resetTouches();
    endRequested_ = false;
    animating_ = true;
    displayStats_ = false;
    heldFrames_ = 0;
    // Matches no frame number, so no frame counts as the one that was given a scene.
    sceneGivenAt_ = -1;
    releasePending_ = false;
    scenesRun_ = scenesDrawn_ = 0;
    frame_ = 0;
    time_ = 0;
    Scheduler::get().beginFrame(0);
    ActionManager::get().beginFrame(0);
    view_ = nullptr;
}

}  // namespace eng
