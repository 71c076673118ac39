#include "sdl/SdlPlatform.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/ImageWriter.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Memory.h"
#include "engine/Time.h"
#include "gl/GlRenderer.h"
#include "sdl/FrameTimeOverlay.h"
#include "sdl/SdlAudio.h"
#include "sdl/SdlInput.h"
#include "sdl/SdlInternal.h"

namespace eng::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// A real-clock frame longer than this (a stall, a dragged window) counts as this long, so that
// the game does not jump ahead.
constexpr double kLongestFrame = 0.1;

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

void setAttributes(const GLContextAttrs& a, GlApi api) {
    SDL_GL_ResetAttributes();
    if (api == GlApi::Es2) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, a.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, a.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, a.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, a.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, a.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The window with the attributes the application asked for, or with fewer bits where the
// display has no such visual (a 24-bit X screen has no alpha channel).
Window createWindow(const Options& options, const GLContextAttrs& asked) {
    GLContextAttrs noAlpha = asked;
    noAlpha.alphaBits = 0;
    const GLContextAttrs minimal{5, 6, 5, 0, 16, 0};
    int w = int(options.window.width), h = int(options.window.height);
    if (SDL_DisplayMode mode; (w < 1 || h < 1) && SDL_GetCurrentDisplayMode(0, &mode) == 0) {
        w = mode.w;
        h = mode.h;
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    int attempt = 0;
    for (const GLContextAttrs& attrs : {asked, noAlpha, minimal}) {
        ++attempt;
        setAttributes(attrs, options.gl);
        Window made;
        made.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (made.window) made.context = SDL_GL_CreateContext(made.window);
        if (made.context) {
            if (attempt > 1)
                log::warn("desktop",
                          "GL attributes %d/%d/%d/%d depth %d stencil %d not available: using "
                          "%d/%d/%d/%d depth %d stencil %d",
                          asked.redBits, asked.greenBits, asked.blueBits, asked.alphaBits,
                          asked.depthBits, asked.stencilBits, attrs.redBits, attrs.greenBits,
                          attrs.blueBits, attrs.alphaBits, attrs.depthBits, attrs.stencilBits);
            return made;
        }
        if (made.window) SDL_DestroyWindow(made.window);
    }
    log::error("desktop", "cannot create an %s window: %s",
               options.gl == GlApi::Es2 ? "OpenGL ES 2.0" : "OpenGL", SDL_GetError());
    return {};
}

bool saveScreenshot(gl::GlRenderer& renderer, const std::filesystem::path& path) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!renderer.readPixels(rgba, w, h)) {
        log::error("desktop", "screenshot %s: the window could not be read", path.c_str());
        return false;
    }
    // The window is opaque on screen, whatever its alpha channel holds.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    if (!writePng(path, w, h, rgba)) return false;
    log::info("desktop", "screenshot saved to %s", path.c_str());
    return true;
}

// True when the window sits on a display whose refresh the vsync'd swap already holds to at
// most 60 frames a second.
bool swapHoldsSixty(SDL_Window* window, bool vsync) {
    if (!vsync) return false;
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return false;
    return mode.refresh_rate > 0 && mode.refresh_rate <= 61;
}

class Loop {
  public:
    Loop(Application& app, const Options& options, Window window, gl::GlRenderer& renderer)
        : app_(app),
          options_(options),
          window_(window),
          renderer_(renderer),
          input_(app),
          keys_(options.keys) {
        if (options_.onTouch) input_.setTouchFilter(options_.onTouch);
    }

    int run();

  private:
    void handle(const SDL_Event& e);
    void key(const SDL_KeyboardEvent& k);
    void followWindowSize();
    void lowMemory();
    void terminating();

    Application& app_;
    const Options& options_;
    Window window_;
    gl::GlRenderer& renderer_;
    InputMapper input_;
    KeyMap keys_;
    FrameTimeOverlay stats_;
    bool quit_ = false;
    int screenshotsAsked_ = 0;
};

void Loop::followWindowSize() {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_.window, &w, &h);
    SDL_GL_GetDrawableSize(window_.window, &dw, &dh);
    if (GLView* view = Director::get().getOpenGLView())
        view->setFrameSize({float(std::max(w, 1)), float(std::max(h, 1))});
    renderer_.setDrawableSize(dw, dh);
}

void Loop::key(const SDL_KeyboardEvent& k) {
    if (k.repeat) return;
    const bool pressed = k.type == SDL_KEYDOWN;
    if (k.keysym.sym == SDLK_F3) {
        if (pressed) Director::get().setDisplayStats(!Director::get().isDisplayStats());
        return;
    }
    const KeyCode code = keys_.forKey(k.keysym.sym);
    if (options_.onKey && options_.onKey(code, pressed)) return;
    if (code == KeyCode::F12 && pressed) ++screenshotsAsked_;
    Director::get().queueKey(code, pressed);
}

void Loop::lowMemory() {
    log::info("desktop", "the system is low on memory");
    app_.applicationDidReceiveMemoryWarning();
    releaseUnusedPictures();
}

void Loop::terminating() {
    log::info("desktop", "the system is ending the app");
    app_.applicationWillTerminate();
    KeyValueStore& store = KeyValueStore::get();
    if (!store.path().empty()) store.flush();
    quit_ = true;
}

void Loop::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_APP_LOWMEMORY:
            lowMemory();
            break;
        case SDL_APP_TERMINATING:
            terminating();
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            input_.windowVisible(false);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            input_.windowVisible(true);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    input_.windowVisible(false);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    input_.windowVisible(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    input_.focusLost();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    followWindowSize();
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Touches come as finger events; SDL's mouse copies of them are dropped.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            input_.mouseButton(e.type == SDL_MOUSEBUTTONDOWN,
                               {float(e.button.x), float(e.button.y)});
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            input_.mouseMotion({float(e.motion.x), float(e.motion.y)});
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int w = 0, h = 0;
            SDL_GetWindowSize(window_.window, &w, &h);
            const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                                     : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                              : TouchPhase::Moved;
            input_.finger(phase, int64_t(e.tfinger.fingerId), {e.tfinger.x, e.tfinger.y},
                          {float(w), float(h)});
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            key(e.key);
            break;
        default:
            break;
    }
}

int Loop::run() {
    Director& director = Director::get();
    const bool vsync = SDL_GL_SetSwapInterval(1) == 0;
    if (!vsync)
        log::debug("desktop", "no vsync (%s): frames are capped by the clock", SDL_GetError());
    const bool wantShot = !options_.screenshot.empty();
    const Micros shotAt = toMicros(options_.screenshotAt);
    // Played in real time, a scene just built waits on screen for its pictures; a screenshot
    // run draws every frame, each with all its pictures.
    director.setHoldForPictures(options_.paced && !wantShot);
    const Micros endAt = options_.seconds > 0 ? toMicros(options_.seconds) : 0;
    int status = 0;
    bool shotTaken = false;
    Clock::time_point last = Clock::now();

    while (!quit_ && !director.hasEnded()) {
        SDL_Event e;
        if (input_.isInBackground()) {
            // No frames in the background: sleep in SDL until something happens. The first
            // frame back steps one interval, not the time spent away.
            if (SDL_WaitEvent(&e)) handle(e);
            while (SDL_PollEvent(&e)) handle(e);
            if (input_.isInBackground()) continue;
            last = Clock::now() -
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                       std::max(director.getAnimationInterval(), 1.0 / 60)));
        }
        const Clock::time_point frameStart = Clock::now();
        while (SDL_PollEvent(&e)) handle(e);
        if (quit_) break;
        if (input_.isInBackground()) continue;
        followWindowSize();

        const double interval = std::max(director.getAnimationInterval(), 1.0 / 60);
        Micros dt;
        if (options_.fixedStep) {
            dt = fixedFrameLength(director.frames() + 1, 60);
        } else {
            const double real = std::chrono::duration<double>(frameStart - last).count();
            dt = toMicros(director.frames() == 0 ? interval : std::clamp(real, 0.0, kLongestFrame));
        }
        last = frameStart;

        const int64_t begun = renderer_.framesBegun();
        director.mainLoop(dt);
        const bool drawn = renderer_.framesBegun() != begun && renderer_.isFrameOpen();
        if (drawn) {
            if (options_.overlay) options_.overlay(renderer_);
            renderer_.flush();
            if (wantShot && !shotTaken && director.gameTime() >= shotAt) {
                shotTaken = true;
                if (!saveScreenshot(renderer_, options_.screenshot)) status = 1;
            }
            for (; screenshotsAsked_ > 0; --screenshotsAsked_)
                saveScreenshot(renderer_, nextScreenshotPath(".", options_.screenshotPrefix));
            if (director.isDisplayStats()) {
                stats_.draw(renderer_, director.getWinSize());
                renderer_.flush();
            }
            SDL_GL_SwapWindow(window_.window);
            renderer_.framePresented();
            if (options_.afterFrame) options_.afterFrame();
        }
        if (options_.frameTimed)
            options_.frameTimed(director.lastFrameSeconds(),
                                std::chrono::duration<double>(Clock::now() - frameStart).count(),
                                drawn);
        if (shotTaken) break;
        if (endAt > 0 && director.gameTime() >= endAt) break;

        // Frame cap: at most one frame per animation interval (60 fps unless the app asks
        // for fewer), unless the vsync'd swap already holds the rate there.
        if (options_.paced && !swapHoldsSixty(window_.window, vsync))
            std::this_thread::sleep_until(frameStart +
                                          std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(interval)));
        stats_.record(std::chrono::duration<double>(Clock::now() - frameStart).count(),
                      director.lastFrameSeconds());
    }
    if (wantShot && !shotTaken) {
        log::error("desktop", "screenshot %s not saved: the game stopped before %.3f s",
                   options_.screenshot.c_str(), options_.screenshotAt);
        status = 1;
    }
    return status;
}

}  // namespace

std::filesystem::path nextScreenshotPath(const std::filesystem::path& folder,
                                         const std::string& prefix) {
    std::error_code ec;
    for (int n = 1;; ++n) {
        std::filesystem::path p = folder / (prefix + "-" + std::to_string(n) + ".png");
        if (!std::filesystem::exists(p, ec)) return p;
    }
}

int run(Application& app, const Options& options) {
    SDL_SetMainReady();
    // One pointer model: SDL's mouse copies of touches are dropped and the mouse makes no
    // touches of its own, so each press arrives once.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        log::error("desktop", "SDL cannot start: %s", SDL_GetError());
        return 1;
    }
    Director& director = Director::get();
    director.reset();
    app.initGLContextAttrs();
    Window window = createWindow(options, GLView::getGLContextAttrs());
    if (!window.context) {
        SDL_Quit();
        return 1;
    }
    int status = 1;
    {
        gl::GlRenderer renderer;
        SdlAudio audio;
        const bool esWanted = options.gl == GlApi::Es2;
        if (!renderer.init()) {
            log::error("desktop", "the GL renderer cannot run in this context");
        } else if (esWanted != renderer.context().es) {
            log::error("desktop", "asked for %s, the driver gave \"%s\"",
                       esWanted ? "OpenGL ES 2.0" : "desktop OpenGL",
                       renderer.context().version.c_str());
        } else {
            if (audio.open()) Audio::get().setDevice(&audio);
            int w = 0, h = 0;
            SDL_GetWindowSize(window.window, &w, &h);
            director.setOpenGLView(GLView::create(options.title, {float(w), float(h)}));
            director.setRenderer(&renderer);
            Loop loop(app, options, window, renderer);
            if (app.applicationDidFinishLaunching()) {
                status = loop.run();
            } else {
                log::error("desktop", "the application did not finish launching");
            }
        }
        director.reset();
        director.setRenderer(nullptr);
        if (Audio::get().device() == &audio) Audio::get().setDevice(nullptr);
        audio.close();
    }  // the renderer deletes its GL objects while the context is still current
    SDL_GL_DeleteContext(window.context);
    SDL_DestroyWindow(window.window);
    SDL_Quit();
    return status;
}

}  // namespace eng::sdl
