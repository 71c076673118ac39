// The one application object of the process: it chooses the picture budget, asks for the GL
// surface, sets the frame rate and the 1024 x 768 exact-fit design resolution, runs the start
// screen, and pauses and resumes the frame loop and all audio when the app goes to the background
// and comes back.
//
//     new GameApplication();   // the platform's load hook; the engine then calls its hooks
#pragma once

#include <cstddef>

#include "engine/Application.h"
#include "engine/Types.h"

// The game's design space: every position of every scene is written in it, and the window is
// fitted to it exactly (each axis scaled on its own).
inline constexpr eng::Size kDesignSize{1024, 768};

// The bytes of pictures the game keeps decoded (see eng::TextureCache::setBudget): the heaviest
// screen with what it decodes ahead and the pictures every screen shares (the level map and the
// temple inside it decodes ahead, 59.5 MiB) fit, so that coming back to the map from any level, or
// into the level just left, decodes nothing; with the rest of the game it stays within a phone's 96
// MB.
inline constexpr size_t kPictureBudget = size_t(64) << 20;

class GameApplication : public eng::Application {
  public:
    GameApplication();
    ~GameApplication() override = default;

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
