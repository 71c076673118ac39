// The one application object of the process: it asks for the GL surface, sets the frame rate
// and the 1024 x 768 exact-fit design resolution, runs the start screen, and pauses and resumes
// the frame loop and all audio when the app goes to the background and comes back.
//
//     new GameApplication();   // the platform's load hook; the engine then calls its hooks
#pragma once

#include "engine/Application.h"

class GameApplication : public eng::Application {
  public:
    GameApplication() = default;
    ~GameApplication() override = default;

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
