// The one application object of the process: it asks for the GL surface, sets the frame rate
// and the 1024 x 768 exact-fit design resolution, runs the start screen, and pauses and resumes
// the frame loop and all audio when the app goes to the background and comes back.
//
//     new GameApplication();   // the platform's load hook; the engine then calls its hooks
#pragma once

#include "engine/Application.h"
#include "engine/Types.h"

// The game's design space: every position of every scene is written in it, and the window is
// fitted to it exactly (each axis scaled on its own).
inline constexpr eng::Size kDesignSize{1024, 768};

class GameApplication : public eng::Application {
  public:
    GameApplication() = default;
    ~GameApplication() override = default;

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
