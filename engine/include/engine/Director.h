// The director runs one scene at a time and drives every frame: queued input, then actions,
// per-frame updates and timers, then drawing. A backend calls mainLoop with the frame's time
// (a real clock on desktop, a fixed 1/60 s headless). At the end of the frame in which a replaced
// scene was destroyed (at once, or at the end of its fade), the pictures nothing uses any more
// are released (TextureCache::releaseUnused, their memory freed on a worker thread).
//
//     eng::Director::get().runWithScene(first);
//     eng::Director::get().replaceScene(next, 0.5f);   // fade through black
#pragma once

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "engine/EventDispatcher.h"
#include "engine/Ref.h"
#include "engine/Time.h"
#include "engine/Types.h"

namespace eng {

class GLView;
class Renderer;
class Scene;

class Director {
  public:
    static Director& get();

    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const { return view_.get(); }
    // The design size once a design resolution is set, else the window size.
    Size getWinSize() const;

    void setDisplayStats(bool on) { displayStats_ = on; }
    bool isDisplayStats() const { return displayStats_; }
    void setAnimationInterval(double seconds) { interval_ = seconds; }
    double getAnimationInterval() const { return interval_; }

    void runWithScene(Scene* scene);
    // Swaps at the start of the next frame.
    void replaceScene(Scene* scene);
    // Fade through black over `seconds`: the new scene runs at once, the old one until the fade
    // ends, input is off for the fade; then the old scene is destroyed.
    void replaceScene(Scene* scene, float seconds);
    Scene* getRunningScene() const { return running_.get(); }
    bool isInTransition() const { return static_cast<bool>(outgoing_) || static_cast<bool>(next_); }
    // The scene that is fading out, if any.
    Scene* getOutgoingScene() const { return outgoing_.get(); }

    // Ends the game: no more frames run.
    void end() { endRequested_ = true; }
    bool hasEnded() const { return endRequested_; }
    // Stop and restart the frame loop (background and foreground).
    void stopAnimation();
    void startAnimation() { animating_ = true; }
    bool isAnimating() const { return animating_; }

    // Input arrives here from the backend and is dispatched at the start of the next frame.
    void queueTouches(TouchPhase phase, std::vector<std::pair<int, Vec2>> touches);
    void queueKey(KeyCode code, bool pressed);

    void setRenderer(Renderer* renderer) { renderer_ = renderer; }
    Renderer* getRenderer() const { return renderer_; }
    // Until a new scene's pictures are decoded and uploaded, leave the window as it is instead
    // of showing the scene with holes (a window that shows frames; off headless, where the
    // pixels are waited for when read). After kMaxHeldFrames frames in a row it draws anyway,
    // waiting for what it draws. Only a scene not shown yet is held (not during a fade, whose
    // first half shows the old one): a picture a running scene loads later is waited for when
    // drawn, so the frames keep coming.
    void setHoldForPictures(bool on) { holdForPictures_ = on; }
    static constexpr int kMaxHeldFrames = 30;
    // Frames in a row left undrawn so far.
    int heldFrames() const { return heldFrames_; }

    // Runs one frame of `dt`. Does nothing once ended or while the frame loop is stopped.
    void mainLoop(Micros dt);
    int64_t frames() const { return frame_; }
    Micros gameTime() const { return time_; }
    // Duration of the last mainLoop call, for the frame-time overlay.
    double lastFrameSeconds() const { return lastFrameSeconds_; }
    // Called at the end of every frame that ran, with its duration in seconds (profilers and
    // soak tools); empty for none. reset() leaves it in place.
    void setFrameObserver(std::function<void(double seconds)> observer) {
        frameObserver_ = std::move(observer);
    }

    // Destroys every scene, action and timer and forgets all state (tests and shutdown).
    void reset();

  private:
    friend class Context;
    Director() = default;
    void swapToNext();
    void finishFade();
    void draw();

    RefPtr<GLView> view_;
    RefPtr<Scene> running_, next_, outgoing_;
    float fadeSeconds_ = 0;
    Micros fadeElapsed_ = 0;
    int64_t fadeStartFrame_ = 0;
    bool displayStats_ = false;
    double interval_ = 1.0 / 60;
    bool endRequested_ = false;
    bool animating_ = true;
    Renderer* renderer_ = nullptr;
    bool holdForPictures_ = false;
    int heldFrames_ = 0;
    bool releasePending_ = false;  // a scene was replaced: release unused pictures after the frame
    int64_t scenesRun_ = 0;        // scenes that became the running one
    int64_t scenesDrawn_ = 0;      // scenesRun_ at the last frame drawn
    int64_t frame_ = 0;
    Micros time_ = 0;
    double lastFrameSeconds_ = 0;
    int64_t sceneGivenAt_ = -1;  // the frame a scene was last handed over in (replace or run)
    std::function<void(double)> frameObserver_;

    struct InputEvent {
        bool isKey;
        TouchPhase phase;
        std::vector<std::pair<int, Vec2>> touches;
        KeyCode key;
        bool pressed;
    };
    std::deque<InputEvent> input_;
};

}  // namespace eng
