// The entry SDL's activity calls: SDLActivity loads the libraries, creates the GL ES surface and
// then calls SDL_main on its own Java thread ("SDLThread"), which runs the frames until the game
// ends. The library's load hook has created the one application object by then; this runs it
// with the shared SDL backend (window, touch, the back key as SDLK_AC_BACK, background and
// foreground, SDL2_mixer audio), the engine's lines going to logcat and the store in the app's
// files folder. SDL may call it again in the same process when the activity is created anew:
// each call is a whole run, on an engine made anew (the store and the log are the process's).
//
// Built off the device (the host build of platform/android), the headless backend stands in for
// SDL's: `SDL_main(3, {"velmorati", "--frames", "120"})` runs that many frames of 1/60 s.
#include <string_view>

#include "LoadHook.h"
#include "android/AndroidSystem.h"
#include "engine/Application.h"
#include "engine/Context.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

#ifdef __ANDROID__
#include "sdl/SdlAssets.h"
#include "sdl/SdlPlatform.h"
#else
#include <cstdlib>

#include "headless/HeadlessPlatform.h"
#endif

namespace {

// The frames themselves: eng::sdl::run() on the device, as the desktop window runs them.
// Off the device: the headless platform, for "--frames N" frames (default 60).
int runFrames(eng::Application& app, int argc, char* argv[]) {
#ifdef __ANDROID__
    (void)argc;
    (void)argv;
    eng::sdl::useSdlAssets("");  // the art pack is the APK's assets folder (Gradle's copyArtPack)
    eng::sdl::Options options;
    options.gl = eng::sdl::GlApi::Es2;  // a phone gives GL ES; 0 x 0: the whole screen
    return eng::sdl::run(app, options);
#else
    int frames = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--frames") frames = std::atoi(argv[i + 1]);
    eng::headless::Platform platform({1280, 720});  // a phone-shaped stand-in window
    if (!platform.launch(app)) return 1;
    platform.frames(frames);
    return 0;
#endif
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SDL_main(int argc, char* argv[]) {
    eng::log::setSink(eng::android::systemLog);
    // A second call in the same process starts from a clean engine too.
    eng::Context::restart();
    eng::Application* app = eng::Application::getInstance();
    if (!app) {
        eng::log::error("android", "SDL_main: no application object (the load hook makes it)");
        return 1;
    }
    eng::android::openStore(loadhook::kStoreFileName);
    eng::log::debug("android", "SDL_main: running the application");
    const int status = runFrames(*app, argc, argv);
    // The process may be ended soon after: the host's writes still on their way go to the file.
    eng::KeyValueStore::get().finishWrites();
    eng::log::debug("android", "SDL_main: the application ended (%d)", status);
    return status;
}
