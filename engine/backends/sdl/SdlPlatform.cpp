#include "sdl/SdlPlatform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/ImageWriter.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Memory.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "engine/Time.h"
#include "gl/GlRenderer.h"
#include "sdl/FrameTimeOverlay.h"
#include "sdl/SdlAudio.h"
#include "sdl/SdlContextLoss.h"
#include "sdl/SdlInput.h"
#include "sdl/SdlInternal.h"

namespace eng::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// A real-clock frame longer than this (a stall, a dragged window) counts as this long, so that
// the game does not jump ahead.
constexpr double kLongestFrame = 0.1;

// A plain pair of handles that frees nothing by itself. Copies share the same window, which
// Session::Impl::close() destroys.
struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// Must run before SDL_CreateWindow, since SDL chooses the window's pixel format from these values.
// The reset drops what an earlier attempt left behind. Without Es2 no profile or version is
// requested, so the driver's default context is used.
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
                log::warn("sdl",
                          "GL attributes %d/%d/%d/%d depth %d stencil %d not available: using "
                          "%d/%d/%d/%d depth %d stencil %d",
                          asked.redBits, asked.greenBits, asked.blueBits, asked.alphaBits,
                          asked.depthBits, asked.stencilBits, attrs.redBits, attrs.greenBits,
                          attrs.blueBits, attrs.alphaBits, attrs.depthBits, attrs.stencilBits);
            return made;
        }
        if (made.window) SDL_DestroyWindow(made.window);
    }
    log::error("sdl", "cannot create an %s window: %s",
               options.gl == GlApi::Es2 ? "OpenGL ES 2.0" : "OpenGL", SDL_GetError());
    return {};
}

bool saveScreenshot(gl::GlRenderer& renderer, const std::filesystem::path& path) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!renderer.readPixels(rgba, w, h)) {
        log::error("sdl", "screenshot %s: the window could not be read", path.c_str());
        return false;
    }
    // The window is opaque on screen, whatever its alpha channel holds.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    if (!writePng(path, w, h, rgba)) return false;
    log::info("sdl", "screenshot saved to %s", path.c_str());
    return true;
}

// Touches, the mouse and keys: what a held frame drops.
bool isInput(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
            return true;
        default:
            return false;
    }
}

// True when the window sits on a display whose refresh the vsync'd swap already holds to at
// most 60 frames a second.
bool swapHoldsSixty(SDL_Window* window, bool vsync) {
    // A 60 Hz display with vsync gives true and pace() does not sleep; 144 Hz gives false. SDL
    // reports an unknown rate as 0, which also gives false, so the clock takes over. The display
    // is looked up on every call, so moving the window to another one takes effect at the next
    // frame.
    if (!vsync) return false;
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return false;
    return mode.refresh_rate > 0 && mode.refresh_rate <= 61;
}

// The system's app events that cannot wait for the loop: SDL's Android and iOS notes ask for them
// in an event filter, because the system may give the app no more time once it sent them (a
// paused app can be killed without another word). SDL calls the watch before it queues the event,
// on the thread that sends it: the activity's UI thread for low memory and termination on
// Android, SDL's own thread for the pause. So the watch only does what is safe beside a running
// frame: the store's pending writes go to disk (the store may be written from any thread), and a
// pause is marked for the loop, which from then on shows no frame. The application's calls,
// audio and pictures stay with the loop, which makes them when the event comes out of the queue.
class UrgentEvents {
  public:
    UrgentEvents() { SDL_AddEventWatch(&UrgentEvents::watch, this); }
    // After this no watch call runs or is running: SDL takes its watch lock to remove one.
    ~UrgentEvents() { SDL_DelEventWatch(&UrgentEvents::watch, this); }
    UrgentEvents(const UrgentEvents&) = delete;
    UrgentEvents& operator=(const UrgentEvents&) = delete;

    // Between the system's "entering the background" and its "entering the foreground" (these
    // come in pairs), whether or not the loop has had the events yet.
    bool paused() const { return paused_.load(std::memory_order_acquire); }

  private:
    static int SDLCALL watch(void* self, SDL_Event* e) {
        static_cast<UrgentEvents*>(self)->seen(e->type);
        return 1;  // ignored for a watch: the event is queued for the loop either way
    }
    void seen(Uint32 type) {
        switch (type) {
            case SDL_APP_WILLENTERBACKGROUND:
            case SDL_APP_DIDENTERBACKGROUND:
                paused_.store(true, std::memory_order_release);
                writeStore();
                break;
            case SDL_APP_WILLENTERFOREGROUND:
            case SDL_APP_DIDENTERFOREGROUND:
                paused_.store(false, std::memory_order_release);
                break;
            case SDL_APP_LOWMEMORY:
            case SDL_APP_TERMINATING:
                writeStore();
                break;
            default:
                break;
        }
    }
    // What the game and the host set and the file does not hold yet, written before the watch
    // returns.
    void writeStore() {
        if (!store_.path().empty()) store_.flushIfChanged();
    }

    KeyValueStore& store_ = KeyValueStore::get();  // the process's, kept across restarts
    std::atomic<bool> paused_{false};
};

class Loop {
  public:
    Loop(Application& app, const Options& options, Window window, gl::GlRenderer& renderer,
         const UrgentEvents& urgent, ContextKeeper& keeper)
        : app_(app),
          options_(options),
          window_(window),
          renderer_(renderer),
          urgent_(urgent),
          keeper_(keeper),
          input_(app),
          keys_(options.keys) {
        if (options_.onTouch) input_.setTouchFilter(options_.onTouch);
    }

    // Before the first frame.
    void begin();
    // In the background: sleeps in SDL until the next event (a loop of its own; a browser
    // never calls it, it gets no animation frames while the page is hidden).
    void waitInBackground();
    void cancelTouch() { input_.focusLost(); }
    // See Session::hold and Session::setAway.
    void hold(bool held);
    bool held() const { return held_; }
    void setAway(bool away);
    // One frame: events, the game's step, drawing and presenting; none in the background.
    // False once the loop is over (the director ended, the window closed, the screenshot
    // taken, the seconds run out).
    bool frame();
    // Sleeps out the rest of the frame's animation interval when nothing else holds the rate.
    void pace();
    // After the last frame: run()'s status.
    int end();

  private:
    void handle(const SDL_Event& e);
    // The window shown or not (minimised, hidden, the phone's app switch): the app is in the
    // background while the window is not shown or the platform keeps it away.
    void windowShown(bool shown);
    void key(const SDL_KeyboardEvent& k);
    void followWindowSize();
    void lowMemory();
    void terminating();
    // A pause the watch marked goes to the background now, even before its event is out of the
    // queue.
    void followPause();

    Application& app_;
    const Options& options_;
    Window window_;
    gl::GlRenderer& renderer_;
    const UrgentEvents& urgent_;
    ContextKeeper& keeper_;
    InputMapper input_;
    KeyMap keys_;
    FrameTimeOverlay stats_;
    bool quit_ = false;
    bool hidden_ = false;  // the window is not shown
    bool away_ = false;    // the platform keeps the app in the background (Session::setAway)
    bool held_ = false;    // no game frames (Session::hold)
    int screenshotsAsked_ = 0;
    bool vsync_ = false;
    bool wantShot_ = false;
    bool shotTaken_ = false;
    Micros shotAt_ = 0;
    Micros endAt_ = 0;
    int status_ = 0;
    Clock::time_point last_;
    Clock::time_point frameStart_;
};

// On a high-density display the two sizes differ: an 800 x 600 window may have a 1600 x 1200
// drawable. The view takes the window size, because mouse and finger positions are in those units,
// and the renderer takes the drawable size. A side of 0 is raised to 1 for the view only.
void Loop::followWindowSize() {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_.window, &w, &h);
    SDL_GL_GetDrawableSize(window_.window, &dw, &dh);
    if (GLView* view = Director::get().getOpenGLView())
        view->setFrameSize({float(std::max(w, 1)), float(std::max(h, 1))});
    renderer_.setDrawableSize(dw, dh);
}

void Loop::key(const SDL_KeyboardEvent& k) {
    // A held key counts as one press; the system's repeats are dropped.
    if (k.repeat) return;
    const bool pressed = k.type == SDL_KEYDOWN;
    // F3 is used up here, press and release, before the key map and onKey, so neither the
    // application's mapping nor the game sees it.
    if (k.keysym.sym == SDLK_F3) {
        if (pressed) Director::get().setDisplayStats(!Director::get().isDisplayStats());
        return;
    }
    const KeyCode code = keys_.forKey(k.keysym.sym);
    // An onKey that returns true swallows the key completely: no screenshot is taken and nothing
    // is queued.
    if (options_.onKey && options_.onKey(code, pressed)) return;
    // The test is on the mapped code, so a key the application maps to F12 takes screenshots too.
    // The press is still queued for the game.
    if (code == KeyCode::F12 && pressed) ++screenshotsAsked_;
    Director::get().queueKey(code, pressed);
}

void Loop::windowShown(bool shown) {
    hidden_ = !shown;
    input_.windowVisible(!hidden_ && !away_);
}

void Loop::setAway(bool away) {
    away_ = away;
    input_.windowVisible(!hidden_ && !away_);
}

void Loop::hold(bool held) {
    if (held == held_) return;
    held_ = held;
    if (held_) {
        input_.focusLost();  // its end would come to whatever the held frames lead to
        return;
    }
    // The first frame after the hold steps one interval, not the time it lasted.
    const double interval = std::max(Director::get().getAnimationInterval(), 1.0 / 60);
    last_ = Clock::now() -
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
}

void Loop::lowMemory() {
    log::info("sdl", "the system is low on memory");
    app_.applicationDidReceiveMemoryWarning();
    releaseUnusedPictures();
}

// The watch wrote what was pending when the event came; this writes what the application's
// hook sets.
void Loop::terminating() {
    log::info("sdl", "the system is ending the app");
    app_.applicationWillTerminate();
    KeyValueStore& store = KeyValueStore::get();
    if (!store.path().empty()) store.flushIfChanged();
    quit_ = true;
}

void Loop::followPause() {
    if (urgent_.paused() && !input_.isInBackground()) input_.windowVisible(false);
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
            windowShown(false);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            windowShown(true);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    windowShown(false);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    windowShown(true);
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
        case SDL_RENDER_DEVICE_RESET:
            keeper_.deviceReset();  // Android: a new EGL context on resume
            break;
        default:
            break;
    }
}

void Loop::begin() {
    Director& director = Director::get();
    vsync_ = SDL_GL_SetSwapInterval(1) == 0;
    if (!vsync_) log::debug("sdl", "no vsync (%s): frames are capped by the clock", SDL_GetError());
    wantShot_ = !options_.screenshot.empty();
    shotAt_ = toMicros(options_.screenshotAt);
    // Played in real time, a scene just built waits on screen for its pictures; a screenshot
    // run draws every frame, each with all its pictures.
    director.setHoldForPictures(options_.paced && !wantShot_);
    endAt_ = options_.seconds > 0 ? toMicros(options_.seconds) : 0;
    last_ = Clock::now();
}

void Loop::waitInBackground() {
    SDL_Event e;
    // Blocks for a single event, so a hidden game uses no processor time. Other waiting events are
    // left to frame(), which run() calls next.
    if (input_.isInBackground() && !quit_ && SDL_WaitEvent(&e)) handle(e);
}

bool Loop::frame() {
    Director& director = Director::get();
    if (quit_ || director.hasEnded()) return false;
    const double interval = std::max(director.getAnimationInterval(), 1.0 / 60);
    SDL_Event e;
    if (input_.isInBackground()) {
        // No frames in the background. The first frame back steps one interval, not the time
        // spent away.
        while (SDL_PollEvent(&e)) handle(e);
        if (quit_) return false;
        followPause();
        if (input_.isInBackground()) return true;
        last_ = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(interval));
    }
    if (held_) {
        // Held: the lifecycle is followed, input is dropped, the window keeps its last frame,
        // and the pictures on their way are decoded meanwhile.
        while (SDL_PollEvent(&e))
            if (!isInput(e)) handle(e);
        if (quit_) return false;
        if (!input_.isInBackground() && options_.decodeSeconds > 0)
            TextureCache::get().decodeFor(options_.decodeSeconds);
        return true;
    }
    frameStart_ = Clock::now();
    while (SDL_PollEvent(&e)) handle(e);
    if (quit_) return false;
    followPause();
    if (input_.isInBackground()) return true;
    followWindowSize();
    // Without worker threads the pictures on their way are decoded here, a share each frame.
    if (options_.decodeSeconds > 0) TextureCache::get().decodeFor(options_.decodeSeconds);

    Micros dt;
    if (options_.fixedStep) {
        dt = fixedFrameLength(director.frames() + 1, 60);
    } else {
        const double real = std::chrono::duration<double>(frameStart_ - last_).count();
        dt = toMicros(director.frames() == 0 ? interval : std::clamp(real, 0.0, kLongestFrame));
    }
    last_ = frameStart_;

    const int64_t begun = renderer_.framesBegun();
    director.mainLoop(dt);
    bool drawn = renderer_.framesBegun() != begun && renderer_.isFrameOpen();
    if (drawn && urgent_.paused()) {
        // The system paused the app during the frame: its window may be going away, so the
        // frame is dropped unshown (the loop goes to the background next).
        renderer_.framePresented();
        drawn = false;
    }
    if (drawn) {
        if (options_.overlay) options_.overlay(renderer_);
        renderer_.flush();
        if (wantShot_ && !shotTaken_ && director.gameTime() >= shotAt_) {
            shotTaken_ = true;
            if (!saveScreenshot(renderer_, options_.screenshot)) status_ = 1;
        }
        for (; screenshotsAsked_ > 0; --screenshotsAsked_) {
            std::error_code ec;
            std::filesystem::create_directories(options_.screenshotFolder, ec);
            saveScreenshot(renderer_, nextScreenshotPath(options_.screenshotFolder,
                                                         options_.screenshotPrefix));
        }
        if (director.isDisplayStats()) {
            stats_.draw(renderer_, director.getWinSize());
            renderer_.flush();
        }
        SDL_ClearError();
        SDL_GL_SwapWindow(window_.window);
        keeper_.swapped();  // a swap that found the context lost says so in SDL's error
        renderer_.framePresented();
        if (options_.afterFrame) options_.afterFrame();
    }
    if (options_.frameTimed)
        options_.frameTimed(director.lastFrameSeconds(),
                            std::chrono::duration<double>(Clock::now() - frameStart_).count(),
                            drawn);
    if (shotTaken_) return false;
    if (endAt_ > 0 && director.gameTime() >= endAt_) return false;
    return true;
}

void Loop::pace() {
    // Frame cap: at most one frame per animation interval (60 fps unless the app asks for
    // fewer), unless the vsync'd swap already holds the rate there.
    if (input_.isInBackground()) return;
    if (options_.paced && !swapHoldsSixty(window_.window, vsync_)) {
        const double interval = std::max(Director::get().getAnimationInterval(), 1.0 / 60);
        // Sleeping until a deadline takes the work already done into account: after 10 ms of a
        // 16.7 ms interval about 6.7 ms remain, and a frame that ran over does not sleep at all.
        std::this_thread::sleep_until(frameStart_ + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(interval)));
    }
    // Recorded after the sleep, so the first value is the whole frame including the wait and the
    // second is the Director's own share.
    stats_.record(std::chrono::duration<double>(Clock::now() - frameStart_).count(),
                  Director::get().lastFrameSeconds());
}

int Loop::end() {
    if (wantShot_ && !shotTaken_) {
        log::error("sdl", "screenshot %s not saved: the game stopped before %.3f s",
                   options_.screenshot.c_str(), options_.screenshotAt);
        status_ = 1;
    }
    return status_;
}

}  // namespace

// Returns the first free number, filling gaps: with shot-1.png and shot-3.png present, the prefix
// "shot" gives shot-2.png. If the check itself fails, exists() returns false instead of throwing,
// and that path is returned untested.
std::filesystem::path nextScreenshotPath(const std::filesystem::path& folder,
                                         const std::string& prefix) {
    std::error_code ec;
    for (int n = 1;; ++n) {
        std::filesystem::path p = folder / (prefix + "-" + std::to_string(n) + ".png");
        if (!std::filesystem::exists(p, ec)) return p;
    }
}

struct Session::Impl {
    Application& app;
    Options options;
    Window window;
    std::unique_ptr<gl::GlRenderer> renderer;  // made once the context is current
    std::unique_ptr<ContextKeeper> keeper;
    SdlAudio audio;
    std::unique_ptr<UrgentEvents> urgent;  // while SDL runs
    std::unique_ptr<Loop> loop;
    // True from a successful SDL_Init until close(), which does nothing without it and can thus be
    // called repeatedly.
    bool sdlUp = false;
    bool running = false;
    // Starts as a failure, so an early return from open() reports 1 unless it sets something more
    // specific.
    int status = 1;

    Impl(Application& a, const Options& o) : app(a), options(o) {}
    bool open();
    void close();
};

bool Session::Impl::open() {
    SDL_SetMainReady();
    // One pointer model: SDL's mouse copies of touches are dropped and the mouse makes no
    // touches of its own, so each press arrives once.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        log::error("sdl", "SDL cannot start: %s", SDL_GetError());
        status = kNoVideo;
        return false;
    }
    sdlUp = true;
    urgent = std::make_unique<UrgentEvents>();
    Director& director = Director::get();
    director.reset();
    app.initGLContextAttrs();
    window = createWindow(options, GLView::getGLContextAttrs());
    if (!window.context) return false;
    renderer = std::make_unique<gl::GlRenderer>(gl::RendererOptions{options.maxTextureSize});
    const bool esWanted = options.gl == GlApi::Es2;
    if (!renderer->init()) {
        log::error("sdl", "the GL renderer cannot run in this context");
        return false;
    }
    if (esWanted != renderer->context().es) {
        log::error("sdl", "asked for %s, the driver gave \"%s\"",
                   esWanted ? "OpenGL ES 2.0" : "desktop OpenGL",
                   renderer->context().version.c_str());
        return false;
    }
    if (audio.open()) Audio::get().setDevice(&audio);
    int w = 0, h = 0;
    SDL_GetWindowSize(window.window, &w, &h);
    director.setOpenGLView(GLView::create(options.title, {float(w), float(h)}));
    director.setRenderer(renderer.get());
    keeper = std::make_unique<ContextKeeper>(window.window, window.context, *renderer);
    loop = std::make_unique<Loop>(app, options, window, *renderer, *urgent, *keeper);
    if (!app.applicationDidFinishLaunching()) {
        log::error("sdl", "the application did not finish launching");
        return false;
    }
    loop->begin();
    running = true;
    return true;
}

void Session::Impl::close() {
    if (!sdlUp) return;
    if (loop && running) status = loop->end();
    running = false;
    loop.reset();
    Director& director = Director::get();
    director.reset();
    director.setRenderer(nullptr);
    if (Audio::get().device() == &audio) Audio::get().setDevice(nullptr);
    audio.close();
    keeper.reset();
    renderer.reset();  // its GL objects go while the context is still current
    if (window.context) SDL_GL_DeleteContext(window.context);
    if (window.window) SDL_DestroyWindow(window.window);
    window = {};
    urgent.reset();
    SDL_Quit();
    sdlUp = false;
}

Session::Session(Application& app, const Options& options)
    : impl_(std::make_unique<Impl>(app, options)) {
    // A failed open is cleaned up at once, leaving a session that is not running and whose
    // status() gives the reason.
    if (!impl_->open()) impl_->close();
}

Session::~Session() {
    impl_->close();
}

bool Session::running() const {
    return impl_->running;
}

void Session::cancelTouch() {
    if (impl_->running) impl_->loop->cancelTouch();
}

void Session::hold(bool held) {
    if (impl_->running) impl_->loop->hold(held);
}

bool Session::held() const {
    return impl_->running && impl_->loop->held();
}

void Session::setAway(bool away) {
    if (impl_->running) impl_->loop->setAway(away);
}

// The frame that ends the loop also closes the session, so status() is final as soon as this
// returns false. Further calls return false without touching anything.
bool Session::step() {
    if (!impl_->running) return false;
    if (impl_->loop->frame()) return true;
    impl_->close();
    return false;
}

int Session::status() const {
    return impl_->status;
}

ContextKeeper* Session::glContext() {
    return impl_->running ? impl_->keeper.get() : nullptr;
}

// A false step() has already destroyed the loop, so the break must come before pace() uses it.
int run(Application& app, const Options& options) {
    Session session(app, options);
    while (session.running()) {
        session.impl_->loop->waitInBackground();
        if (!session.step()) break;
        session.impl_->loop->pace();
    }
    return session.status();
}

}  // namespace eng::sdl
