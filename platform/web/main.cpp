// The game in a web page: the SDL backend on WebGL 1, its frames driven by the browser (one per
// animation frame, through emscripten_set_main_loop: the engine's frame step never owns the
// loop), the art pack in the virtual file system under /assets, the store in IndexedDB (IDBFS,
// mounted and read by the page before main runs, written back after every flush), and the host
// calls handed to the page's JavaScript (WebHost). Pictures are decoded on this thread, a few
// milliseconds' worth before each frame, since a plain web host gives no threads.
//
// Exported to the page (shell.html wraps them as Module.setBool, setFloat, flush, back):
//   vel_set_bool(key, value), vel_set_float(key, value)  the host writing a store key
//   vel_flush()                                           ... and writing the store out
//   vel_back()                                            the back key (the browser's back)
//   vel_cancel_touch()                                    a host page covers the game
//   vel_step_now()                                        a frame outside the animation frames
//   vel_frame_report()                                    frame times so far, as JSON
//   vel_scene_name(), vel_sprite(picture), vel_store_bool(key), vel_game_seconds()
//                                                         what a test looks at
// Each scene change is logged ("I/web: scene MainScreen at 5.10 s"), as the headless game prints
// it.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GameApplication.h"
#include "GameDriver.h"
#include "GameGlobals.h"
#include "HostBridge.h"
#include "LevelRoutes.h"
#include "WebHost.h"
#include "engine/Assets.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Sprite.h"
#include "engine/Time.h"
#include "sdl/SdlPlatform.h"

namespace {

constexpr const char* kTag = "web";
constexpr const char* kAssetRoot = "/assets";            // packed by the build (--preload-file)
constexpr const char* kStoreFile = "/store/store.json";  // /store is the IDBFS mount
// Picture decoding each frame: about a third of a 60 Hz frame.
constexpr double kDecodeSeconds = 0.005;
constexpr size_t kMaxFramesTimed = 1 << 20;  // about 4.8 hours at 60 Hz

// Frame times after the first frame shown: the game's step and the whole frame, in seconds.
struct FrameTimes {
    std::vector<double> steps, wholes;
    bool shown = false;
    size_t held = 0;
};

// The page's address may name a first scene, as the desktop's --level does: ?level=1..10 starts
// on that activity, ?level=map on the level map (for trying out and screenshots).
class WebGame : public GameApplication {
  public:
    explicit WebGame(int level) : level_(level) {}
    bool applicationDidFinishLaunching() override {
        const bool ok = GameApplication::applicationDidFinishLaunching();
        eng::Scene* first = nullptr;
        if (level_ == kFirstSceneMap) first = routes::levelMapScene();
        if (level_ > 0) {
            whichLevel = level_;
            first = routes::activityScene(level_);
        }
        if (first) eng::Director::get().replaceScene(first);
        return ok;
    }
    static constexpr int kFirstSceneMap = -1;

  private:
    int level_;
};

// clang-format off
EM_JS(int, levelInAddress, (), {
    const level = new URLSearchParams(location.search).get('level');
    if (level == null) return 0;
    if (level == 'map') return -1;
    const n = Number(level);
    return Number.isInteger(n) && n >= 1 && n <= 10 ? n : 0;
});
// clang-format on

WebGame* app = nullptr;  // live as long as the page, like the session
WebHost* webHost = nullptr;
eng::sdl::Session* session = nullptr;
FrameTimes times;
size_t flushesSynced = 0;
const eng::Scene* sceneLogged = nullptr;

// Writes the IDBFS mount back to IndexedDB; one write at a time, a later request queued.
// clang-format off
EM_JS(void, syncStoreToIndexedDb, (), {
    if (Module.velSyncing) {
        Module.velSyncAgain = true;
        return;
    }
    Module.velSyncing = true;
    FS.syncfs(
        false, function done(err) {
            if (err)
                console.error('velmorati: the store could not be written to IndexedDB: ' + err);
            if (Module.velSyncAgain) {
                Module.velSyncAgain = false;
                FS.syncfs(false, done);
                return;
            }
            Module.velSyncing = false;
            if (Module.onStoreSynced) Module.onStoreSynced();
        });
});
// clang-format on

// clang-format off
EM_JS(void, firstFrameShown, (), {
    Module.firstFrameAt = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame();
});
// clang-format on

void syncIfFlushed() {
    const size_t flushes = eng::KeyValueStore::get().flushCount();
    if (flushes == flushesSynced) return;
    flushesSynced = flushes;
    syncStoreToIndexedDb();
}

void logSceneChange() {
    const eng::Scene* scene = eng::Director::get().getRunningScene();
    if (scene == sceneLogged) return;
    const std::string name = GameDriver::sceneName();
    if (name.empty()) return;
    sceneLogged = scene;
    eng::log::info(kTag, "scene %s at %.2f s", name.c_str(),
                   eng::toSeconds(eng::Director::get().gameTime()));
}

void frame() {
    if (!session->step()) {
        emscripten_cancel_main_loop();
        eng::log::info(kTag, "the game ended");
        return;
    }
    logSceneChange();
    syncIfFlushed();
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1))];
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void vel_set_bool(const char* key, int value) {
    eng::KeyValueStore::get().setBoolForKey(key, value != 0);
}

EMSCRIPTEN_KEEPALIVE void vel_set_float(const char* key, double value) {
    eng::KeyValueStore::get().setFloatForKey(key, float(value));
}

EMSCRIPTEN_KEEPALIVE int vel_flush() {
    const bool ok = eng::KeyValueStore::get().flush();
    syncIfFlushed();
    return ok;
}

EMSCRIPTEN_KEEPALIVE void vel_back() {
    eng::Director::get().queueKey(eng::KeyCode::Back, true);
    eng::Director::get().queueKey(eng::KeyCode::Back, false);
}

EMSCRIPTEN_KEEPALIVE void vel_cancel_touch() {
    if (session) session->cancelTouch();
}

EMSCRIPTEN_KEEPALIVE void vel_step_now() {
    if (session && session->running()) frame();
}

// {"frames":N,"held":N,"step":{"p50":ms,"p99":ms,"max":ms,"over":N},"whole":{...}}
EMSCRIPTEN_KEEPALIVE const char* vel_frame_report() {
    static std::string json;
    auto part = [](const std::vector<double>& v) {
        const double over =
            double(std::count_if(v.begin(), v.end(), [](double s) { return s > 1.0 / 60; }));
        const double max = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
        char buf[160];
        std::snprintf(buf, sizeof buf, "{\"p50\":%.3f,\"p99\":%.3f,\"max\":%.3f,\"over\":%.0f}",
                      percentile(v, 0.5) * 1e3, percentile(v, 0.99) * 1e3, max * 1e3, over);
        return std::string(buf);
    };
    json = "{\"frames\":" + std::to_string(times.steps.size()) +
           ",\"held\":" + std::to_string(times.held) + ",\"step\":" + part(times.steps) +
           ",\"whole\":" + part(times.wholes) + "}";
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* vel_scene_name() {
    static std::string name;
    name = GameDriver::sceneName();
    return name.c_str();
}

// The first sprite showing `picture` in the running scene, in draw order:
// {"x":..,"y":..,"shown":true} with the centre of its box in design units, or "null".
EMSCRIPTEN_KEEPALIVE const char* vel_sprite(const char* picture) {
    static std::string json;
    json = "null";
    const eng::Sprite* found = GameDriver::sprite(picture);
    if (!found) return json.c_str();
    const eng::Vec2 at = GameDriver::center(found);
    char buf[128];
    std::snprintf(buf, sizeof buf, "{\"x\":%.2f,\"y\":%.2f,\"shown\":%s}", at.x, at.y,
                  GameDriver::shown(found) ? "true" : "false");
    json = buf;
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE double vel_game_seconds() {
    return eng::toSeconds(eng::Director::get().gameTime());
}

EMSCRIPTEN_KEEPALIVE int vel_store_bool(const char* key) {
    return eng::KeyValueStore::get().getBoolForKey(key);
}

}  // extern "C"

int main() {
    eng::assets::setRoot(kAssetRoot);
    eng::random::seedFromClock();
    eng::KeyValueStore::get().open(kStoreFile);
    flushesSynced = eng::KeyValueStore::get().flushCount();

    webHost = new WebHost();
    setHostBridge(webHost);
    app = new WebGame(levelInAddress());

    eng::sdl::Options options;
    options.title = "Velmorati";
    options.window = {1024, 768};       // the canvas's size in the page decides
    options.gl = eng::sdl::GlApi::Es2;  // WebGL 1
    options.screenshotPrefix = "velmorati";
    options.paced = true;  // the browser's animation frames set the pace
    options.decodeSeconds = kDecodeSeconds;
    options.afterFrame = [] {
        if (times.shown) return;
        times.shown = true;
        firstFrameShown();
        eng::log::info(kTag, "first frame shown");
    };
    options.frameTimed = [](double step, double whole, bool presented) {
        if (!times.shown || times.steps.size() >= kMaxFramesTimed) return;
        if (step > 1.0 / 60)
            eng::log::debug(kTag, "frame step of %.1f ms in %s", step * 1e3,
                            GameDriver::sceneName().c_str());
        times.steps.push_back(step);
        times.wholes.push_back(whole);
        times.held += !presented;
    };
    session = new eng::sdl::Session(*app, options);
    if (!session->running()) {
        eng::log::error(kTag, "the game could not start (WebGL, or the launch, failed)");
        return 1;
    }
    // 0 frames a second: one frame per animation frame. Nothing after this line runs.
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}
