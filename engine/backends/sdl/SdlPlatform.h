// Runs an application in an SDL2 window: SDL makes the window and the GL context (desktop GL, or
// GL ES 2.0 as a phone or a browser has it), the GL renderer draws, SDL2_mixer plays; the mouse
// and the first finger are touch 0, Escape, Backspace and AC Back the back key. The app's
// lifecycle comes from SDL: going to the background (minimised, hidden, or the phone's app
// switch) and coming back call the application's hooks, and in the background no frame runs
// and the loop sleeps in SDL until the next event; low memory and termination call the
// application's hooks too (see run). F3 shows the frame times, F12 saves a screenshot as
// <screenshotFolder>/<screenshotPrefix>-<n>.png. Every name and extra key comes from the caller.
//
//     eng::sdl::Options options;
//     options.title = "My game"; options.window = {1024, 768};
//     options.screenshot = "shot.png"; options.screenshotAt = 2; options.fixedStep = true;
//     return eng::sdl::run(app, options);
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Application.h"
#include "engine/EventDispatcher.h"
#include "engine/Types.h"

namespace eng {
class Renderer;
}

namespace eng::sdl {

// Which kind of GL context the window gets.
enum class GlApi {
    Desktop,  // desktop OpenGL, whatever version the driver gives (2.0 at least)
    Es2,      // OpenGL ES 2.0, as on phones and in WebGL 1 (a driver may give a later ES)
};

struct Options {
    std::string title;  // the window's title, also the name of the director's view
    // Initial window size in pixels; resizable, exact fit. 0 x 0: the display's size (on a
    // phone the window is the whole screen whatever is asked).
    Size window;
    GlApi gl = GlApi::Desktop;
    // F12 saves <screenshotFolder>/<screenshotPrefix>-<n>.png (see nextScreenshotPath); the
    // folder is made when missing.
    std::string screenshotPrefix = "screenshot";
    std::filesystem::path screenshotFolder = ".";
    // Keys the application tells apart beyond the backend's own (the back keys and F12), by SDL
    // key name: {"F5", eng::KeyCode::App1} makes F5 arrive as App1.
    std::vector<std::pair<std::string, KeyCode>> keys;
    // When set: save the frame at `screenshotAt` seconds of game time, then exit.
    std::filesystem::path screenshot;
    double screenshotAt = 0;
    double seconds = 0;  // > 0: end after this much game time
    bool fixedStep =
        false;  // true: every frame advances exactly 1/60 s (deterministic screenshots)
    // Drawn after the scene each frame (the desktop host's ads); screenshots include it.
    std::function<void(Renderer&)> overlay;
    // Every key press and release, before the game hears it; return true to swallow it.
    std::function<bool(KeyCode, bool pressed)> onKey;
    // Every touch phase of touch 0 at its design point, before the game hears it; return true
    // to swallow it (the desktop host's pages cover the game as the ad activity does).
    std::function<bool(TouchPhase, Vec2 designPoint)> onTouch;
    // false: frames follow each other as fast as they draw, not at most one per animation
    // interval (screenshots and benchmarks with fixedStep, where the clock does not matter).
    bool paced = true;
    // Called after each frame is presented (benchmarks count frames here).
    std::function<void()> afterFrame;
    // Called after every frame that ran, presented or held (frame-time reports): the game's
    // frame step, and the whole frame from its start to its presentation (the wait for the next
    // frame not included), in seconds.
    std::function<void(double stepSeconds, double wholeSeconds, bool presented)> frameTimed;
    // > 0: before each frame, decode pictures on their way on this thread for up to this long
    // (a build without worker threads, the browser's).
    double decodeSeconds = 0;
    // > 0: the GL renderer holds pictures to this largest side even where the context allows
    // more (tests of an old phone's limit; see gl::RendererOptions).
    int maxTextureSize = 0;
};

class ContextKeeper;

// The same game in the same window, driven one frame at a time by a caller that owns the loop
// (a browser, which asks for a frame on each of its animation frames). The constructor does
// what run() does before the first frame; step() runs one frame and returns false once the game
// is over, when the session has closed the window. Nothing sleeps between frames.
//
//     static eng::sdl::Session* session = new eng::sdl::Session(app, options);
//     emscripten_set_main_loop([] { if (!session->step()) emscripten_cancel_main_loop(); }, 0, 0);
class Session {
  public:
    Session(Application& app, const Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // False when the window, the context or the launch failed, and after the last frame.
    bool running() const;
    bool step();
    // Something of the platform's covered the window (a page over the canvas): a touch in
    // progress is cancelled, as when the window loses focus.
    void cancelTouch();
    // While held, step() runs no frame of the game: nothing is stepped or drawn (the window keeps
    // its last frame), touches and keys are dropped (a touch in progress is cancelled), the
    // lifecycle is still followed, and pictures on their way are still decoded
    // (Options::decodeSeconds). The first frame after the hold steps one animation interval, as
    // after the background. For a platform waiting for what the next frames need (a browser
    // still downloading the pictures of the scene just built).
    void hold(bool held);
    bool held() const;
    // The platform's own reason to send the app to the background (a phone held upright in a
    // browser), besides the window's: the app is in the background while either keeps it there,
    // with the same calls and the same pause.
    void setAway(bool away);
    // run()'s status once the session is over.
    int status() const;
    // The GL context's keeper, through which the platform (or a test) says the context was lost
    // and is back (sdl/SdlContextLoss.h); null when the session is not running.
    ContextKeeper* glContext();

  private:
    friend int run(Application& app, const Options& options);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Creates the window and GL context (asking the application's context attributes through
// GLView::getGLContextAttrs after app.initGLContextAttrs()), installs renderer and audio,
// calls app.applicationDidFinishLaunching(), then runs frames until the director ends, the
// window closes or the system terminates the app. The system's events on the way:
//   - background / foreground: applicationDidEnterBackground / applicationWillEnterForeground,
//     once per change; no frame is stepped or drawn in between;
//   - low memory (SDL_APP_LOWMEMORY): applicationDidReceiveMemoryWarning, then
//     eng::releaseUnusedPictures;
//   - terminating (SDL_APP_TERMINATING): applicationWillTerminate, then what it set in the
//     key-value store is written, and the loop ends.
// The system may give no more time after going to the background (SDL_APP_WILLENTERBACKGROUND,
// SDL_APP_DIDENTERBACKGROUND), low memory and terminating: an event watch sees them as SDL sends
// them, on the sending thread, before they are queued, and writes what the key-value store holds
// and its file does not (flushIfChanged, when a file is open) before SDL's call returns. A pause
// is marked there too: from then on no frame is shown (a frame being stepped is dropped unshown)
// and the loop goes to the background at its next look, its event queued or not. The
// application's calls above are all made by the loop, on its thread, in the events' order.
// Returns 0; kNoVideo when SDL's video could not start (no display); or 1 when the window, the
// context or the launch failed or a requested screenshot was not saved. Leaves the director reset
// and no renderer or audio device installed.
inline constexpr int kNoVideo = 3;
int run(Application& app, const Options& options);

// The screenshot file F12 writes next: <prefix>-<n>.png with the first n from 1 whose file does
// not exist yet in `folder`.
std::filesystem::path nextScreenshotPath(const std::filesystem::path& folder,
                                         const std::string& prefix);

}  // namespace eng::sdl
