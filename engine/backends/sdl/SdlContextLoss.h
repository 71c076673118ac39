// The window's GL context across a loss, for the SDL backend: tells the GL renderer when the
// context is gone and when one is current again (gl/GlRenderer.h says what it keeps and rebuilds;
// the game's clock, logic, input and sound go on meanwhile, and no frame is drawn or shown). What
// drives it on each platform:
//   - a browser: the canvas's webglcontextlost (its default prevented, so that the browser may
//     restore the context) and webglcontextrestored, which the page hands to lost() and
//     restored() (platform/web/ContextLoss.cpp). A swap may find the context gone before the
//     event comes (Emscripten's EGL says EGL_CONTEXT_LOST): that counts as the loss, and the
//     restore still waits for the browser;
//   - Android: SDL_RENDER_DEVICE_RESET. When the app pauses SDL lets go of the EGL context; on
//     resume, when that context cannot be made current again (it was lost with the surface), SDL
//     makes a new one current and pushes that event. A swap that fails with EGL_CONTEXT_LOST (a
//     GPU reset while running) is handled the same way, with a new context made here;
//   - the desktop: nothing takes a context away; a test drops it and makes a new one (drop,
//     recreate), as a GPU reset would.
// Main thread only, like the loop that owns it.
//
//     eng::sdl::ContextKeeper* gl = session.glContext();
//     gl->drop();  /* frames run undrawn */  gl->recreate();   // a test's loss and restore
#pragma once

#include <string_view>

struct SDL_Window;

namespace eng::gl {
class GlRenderer;
}

namespace eng::sdl {

class ContextKeeper {
  public:
    // `context` is the session's SDL_GLContext, replaced here when a new one is made.
    ContextKeeper(SDL_Window* window, void*& context, gl::GlRenderer& renderer);
    ContextKeeper(const ContextKeeper&) = delete;
    ContextKeeper& operator=(const ContextKeeper&) = delete;

    // The platform says the context is gone (it is not to be used any more).
    void lost();
    // ... and that it is usable again (the same one, restored): true once the renderer has built
    // what it needs in it.
    bool restored();
    // A test's GPU reset on the desktop: the context is destroyed (lost() first) ...
    void drop();
    // ... and a new one made for the window: true once the renderer has rebuilt in it.
    bool recreate();
    // SDL_RENDER_DEVICE_RESET: the context SDL made current replaces the old one.
    void deviceReset();
    // Right after SDL_GL_SwapWindow (SDL's error cleared before it): a swap that failed because
    // the context was lost gets a new context (as deviceReset); in a browser it is only lost.
    void swapped();

    bool isLost() const;
    int losses() const { return losses_; }
    int restores() const { return restores_; }

  private:
    SDL_Window* window_;
    void*& context_;
    gl::GlRenderer& renderer_;
    int losses_ = 0, restores_ = 0;
};

// Whether SDL's error text after a failed swap says the GL context was lost (EGL reports
// EGL_CONTEXT_LOST; SDL names the EGL error in its message).
bool saysContextLost(std::string_view sdlError);

}  // namespace eng::sdl
