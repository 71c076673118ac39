// Runs an application with no window and no sound device: a fixed clock of 1/60 s frames, input
// injected by the caller, audio recorded. The same inputs and seed give the same frames. Tests,
// scenario files and the game binary's --headless mode all drive the game through it.
//
//     eng::headless::Platform platform({1024, 768});
//     platform.launch(app);              // context attributes, then launch finished
//     platform.touch(eng::TouchPhase::Began, {512, 384});
//     platform.frames(60);               // one second of game time
#pragma once

#include <memory>

#include "engine/Application.h"
#include "engine/EventDispatcher.h"
#include "engine/Types.h"
#include "headless/HeadlessAudio.h"

namespace eng {
class Renderer;
}

namespace eng::headless {

class Platform {
  public:
    // `window`: the size of the window it pretends to have, in pixels.
    explicit Platform(Size window);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Asks `app` for its GL context attributes, gives the director a view of the window size and
    // runs the app's launch step. `app` must outlive the platform.
    bool launch(Application& app);
    // One frame of exactly 1/60 s (the frame lengths add up to whole seconds every 60 frames).
    void frame();
    void frames(int n);
    // The app going to the background / coming back (the app's own hooks).
    void background();
    void foreground();
    // Queues one touch phase (touch id 0) or a key press and release for the next frame.
    void touch(TouchPhase phase, Vec2 windowPoint);
    void key(KeyCode code);

    HeadlessAudio& audio() { return audio_; }
    // Installs a renderer for the frames (null: nothing is drawn). Not owned.
    void setRenderer(Renderer* renderer);

  private:
    Size window_;
    Application* app_ = nullptr;
    HeadlessAudio audio_;
};

}  // namespace eng::headless
