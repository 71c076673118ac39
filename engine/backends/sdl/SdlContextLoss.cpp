#include "sdl/SdlContextLoss.h"

#include "engine/Log.h"
#include "gl/GlRenderer.h"
#include "sdl/SdlInternal.h"

namespace eng::sdl {

ContextKeeper::ContextKeeper(SDL_Window* window, void*& context, gl::GlRenderer& renderer)
    : window_(window), context_(context), renderer_(renderer) {}

bool ContextKeeper::isLost() const {
    return renderer_.isContextLost();
}

void ContextKeeper::lost() {
    if (renderer_.isContextLost()) return;
    ++losses_;
    renderer_.contextLost();
}

bool ContextKeeper::restored() {
    if (!renderer_.isContextLost()) return true;
    if (!context_ || SDL_GL_MakeCurrent(window_, context_) != 0) {
        log::error("sdl", "the GL context cannot be made current again: %s", SDL_GetError());
        return false;
    }
    if (!renderer_.contextRestored()) return false;
    ++restores_;
    return true;
}

void ContextKeeper::drop() {
    lost();
    SDL_GL_MakeCurrent(window_, nullptr);
    if (context_) SDL_GL_DeleteContext(context_);
    context_ = nullptr;
}

bool ContextKeeper::recreate() {
    if (context_) {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    // The attributes the window's first context was made with are still SDL's.
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        log::error("sdl", "no new GL context: %s", SDL_GetError());
        return false;
    }
    SDL_GL_SetSwapInterval(1);  // per context
    return restored();
}

void ContextKeeper::deviceReset() {
    log::info("sdl", "the GL context was reset: the renderer builds again");
    lost();
    // SDL made the new context current itself; the old one is gone.
    context_ = SDL_GL_GetCurrentContext();
    SDL_GL_SetSwapInterval(1);
    restored();
}

void ContextKeeper::swapped() {
    if (renderer_.isContextLost() || !saysContextLost(SDL_GetError())) return;
#if defined(__EMSCRIPTEN__)
    // A browser's context is lost before its webglcontextlost comes, and comes back by itself
    // (webglcontextrestored): no new context is made here, since deleting the lost one would
    // take the canvas's event handlers with it (the page's restore among them).
    log::info("sdl", "the GL context is lost: waiting for the browser to restore it");
    lost();
#else
    log::warn("sdl", "the GL context was lost (%s): a new one is made", SDL_GetError());
    lost();
    recreate();
#endif
}

bool saysContextLost(std::string_view sdlError) {
    return sdlError.find("EGL_CONTEXT_LOST") != std::string_view::npos;
}

}  // namespace eng::sdl
