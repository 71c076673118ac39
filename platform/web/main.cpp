// The game in a web page: the SDL backend on WebGL 1, its frames driven by the browser (one per
// animation frame, through emscripten_set_main_loop: the engine's frame step never owns the
// loop), the art pack in the virtual file system under /assets, the store in IndexedDB (IDBFS,
// mounted and read by the page before main runs, written back after every flush), and the host
// calls handed to the page's JavaScript (WebHost). Pictures are decoded on this thread, a few
// milliseconds' worth before each frame, since a plain web host gives no threads.
//
// Most of the art pack is still downloading while the game runs (WebAssets): a step that built a
// scene whose pictures have not landed yet is the last one until they have. The frames after it
// are held (eng::sdl::Session::hold): the last frame stays on screen under the page's progress
// lamp, nothing of the game moves and its music waits; once the packs are there the game goes on
// with the next frame, so that the new scene's own timeline runs as it would with the files at
// hand. A scene after the first also waits for the packs of the fonts. Songs are fetched when
// first played (WebAudio).
//
// Exported to the page (page.js wraps the first four as Module.setBool, setFloat, flush, back):
//   vel_set_bool(key, value), vel_set_float(key, value)  the host writing a store key
//   vel_flush()                                           ... and writing the store out
//   vel_back()                                            the back key (the browser's back)
//   vel_cancel_touch()                                    a host page covers the game
//   vel_step_now()                                        a frame outside the animation frames
//   vel_pack_landed(n), vel_song_landed(name), vel_song_failed(name)
//                                                         the page's downloads
//   vel_set_away(away)                                    a phone held upright (background)
//   vel_held()                                            whether the frames are held
//   vel_frame_report()                                    frame times so far, as JSON
//   and for the tests only (TestExports.cpp): vel_scene_name(), vel_sprite(picture),
//   vel_store_bool(key), vel_game_seconds()
//                                                         what a test looks at
// Each scene change is logged ("I/web: scene MainScreen at 5.10 s"), as the headless game prints
// it.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ContextLoss.h"
#include "GameApplication.h"
#include "GameGlobals.h"
#include "HostBridge.h"
#include "LevelRoutes.h"
#include "SceneQuery.h"
#include "WebAssets.h"
#include "WebAudio.h"
#include "WebHost.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Context.h"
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
constexpr const char* kAssetRoot = "/assets";            // written by the page as the packs land
constexpr const char* kLaterIndex = "/web/later.tsv";    // what the later packs and songs hold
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
        installSongs();  // before the launch plays anything
        const bool ok = GameApplication::applicationDidFinishLaunching();
        if (eng::Scene* first = level_ != 0 ? routes::firstSceneOf(level_) : nullptr)
            eng::Director::get().replaceScene(first);
        return ok;
    }
    int firstLevel() const { return level_; }

  private:
    static void installSongs();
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
WebAssetSource* source = nullptr;
WebAudio* audio = nullptr;
FrameTimes times;
size_t flushesSynced = 0;
const eng::Scene* sceneLogged = nullptr;
size_t scenesSeen = 0;  // scenes that became the running one
bool away = false;

// The frames held for packs still downloading.
struct Hold {
    bool on = false;
    std::vector<int> packs;
    bool pausedMusic = false;
    double since = 0;  // emscripten_get_now() at its start
};
Hold hold;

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
EM_JS(void, pageFetchSong, (const char* name), {
    if (Module.velFetchSong) Module.velFetchSong(UTF8ToString(name));
});
EM_JS(void, pageWantsAll, (), {
    if (Module.velWantAll) Module.velWantAll();
});
// clang-format on

// clang-format off
EM_JS(void, firstFrameShown, (), {
    Module.firstFrameAt = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame();
});
// clang-format on

// The mixer's device, songs fetched when first played (see WebAudio).
void WebGame::installSongs() {
    eng::AudioDevice* mixer = eng::Audio::get().device();
    if (!mixer || audio) return;
    audio =
        new WebAudio(*mixer, *source, [](const std::string& name) { pageFetchSong(name.c_str()); });
    eng::Audio::get().setDevice(audio);
}

void syncIfFlushed() {
    const size_t flushes = eng::KeyValueStore::get().flushCount();
    if (flushes == flushesSynced) return;
    flushesSynced = flushes;
    syncStoreToIndexedDb();
}

void logSceneChange() {
    const eng::Scene* scene = eng::Director::get().getRunningScene();
    if (scene == sceneLogged) return;
    const std::string name = scenequery::sceneName();
    if (name.empty()) return;
    sceneLogged = scene;
    ++scenesSeen;
    eng::log::info(kTag, "scene %s at %.2f s", name.c_str(),
                   eng::toSeconds(eng::Director::get().gameTime()));
}

// clang-format off
EM_JS(void, pageWants, (const int* packs, int count, int urgent), {
    const list = [];
    for (let i = 0; i < count; ++i) list.push(HEAP32[(packs >> 2) + i]);
    if (Module.velWant) Module.velWant(list, urgent != 0);
});
EM_JS(void, pageHoldEnded, (), {
    if (Module.velHoldEnd) Module.velHoldEnd();
});
// clang-format on

std::string listed(const std::vector<int>& packs) {
    std::string text;
    for (int n : packs) text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

// After a step: the packs the game now waits for (a picture asked for that is not there, or the
// packs of the fonts for a scene after the first). Holds the frames when there are any.
void holdIfWaiting() {
    std::vector<int> packs = source->packsWanted();
    eng::Director& director = eng::Director::get();
    if (scenesSeen > 1 || director.isInTransition()) {
        for (int n : source->packsOfFiles())
            if (!source->landed(n) && std::find(packs.begin(), packs.end(), n) == packs.end())
                packs.push_back(n);
    }
    const std::vector<int> hints = source->takeHints();
    if (!hints.empty()) pageWants(hints.data(), int(hints.size()), 0);
    if (packs.empty()) return;
    std::sort(packs.begin(), packs.end());
    hold.on = true;
    hold.packs = packs;
    hold.since = emscripten_get_now();
    session->hold(true);
    // The sound stops with the game: the new scene's own, started as it was built, goes on with
    // its timeline.
    eng::Audio& sound = eng::Audio::get();
    hold.pausedMusic = sound.isBackgroundMusicPlaying();
    if (hold.pausedMusic) sound.pauseBackgroundMusic();
    sound.pauseAllEffects();
    eng::log::info(kTag, "held at %.2f s in %s: waiting for pack %s",
                   eng::toSeconds(director.gameTime()), scenequery::sceneName().c_str(),
                   listed(packs).c_str());
    pageWants(packs.data(), int(packs.size()), 1);
}

// clang-format off
EM_JS(int, pageHidden, (), {
    return document.hidden ? 1 : 0;
});
// clang-format on

// True once every pack the hold waits for has landed, and the hold is let go (not while the game
// is in the background: it comes back held, and goes on with the next frame seen).
bool holdOver() {
    for (int n : hold.packs)
        if (!source->landed(n)) return false;
    if (away || pageHidden()) return false;
    hold.on = false;
    session->hold(false);
    eng::Audio& sound = eng::Audio::get();
    if (hold.pausedMusic) sound.resumeBackgroundMusic();
    sound.resumeAllEffects();
    eng::log::info(kTag, "held for %.0f ms", emscripten_get_now() - hold.since);
    pageHoldEnded();
    return true;
}

bool start();

void ended() {
    emscripten_cancel_main_loop();
    eng::Audio::get().setDevice(nullptr);
    eng::log::info(kTag, "the game ended");
}

void frame() {
    if (!session) {
        if (!start()) emscripten_cancel_main_loop();
        return;
    }
    if (hold.on && !holdOver()) {
        if (!session->step()) ended();  // held: the lifecycle and the decoding only
        return;
    }
    if (!session->step()) {
        ended();
        return;
    }
    logSceneChange();
    syncIfFlushed();
    holdIfWaiting();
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

EMSCRIPTEN_KEEPALIVE void vel_pack_landed(int pack) {
    if (source) source->packLanded(pack);
}

EMSCRIPTEN_KEEPALIVE void vel_song_landed(const char* name) {
    if (source) source->songLanded(name);
}

EMSCRIPTEN_KEEPALIVE void vel_song_failed(const char* name) {
    if (audio) audio->songFailed(name);
}

EMSCRIPTEN_KEEPALIVE void vel_set_away(int awayNow) {
    away = awayNow != 0;
    if (session && session->running()) session->setAway(away);
}

EMSCRIPTEN_KEEPALIVE int vel_held() {
    return hold.on;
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

}  // extern "C"

namespace {

eng::sdl::Options sessionOptions() {
    eng::sdl::Options options;
    options.title = "Velmorati";
    options.window = kDesignSize;       // the canvas's size in the page decides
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
                            scenequery::sceneName().c_str());
        times.steps.push_back(step);
        times.wholes.push_back(whole);
        times.held += !presented;
    };
    return options;
}

// Starts the game, once what its first scene needs is there: at once for the start screen (pack
// 0), after the whole art pack for a scene named in the address (which is built at launch).
// False when it cannot start.
bool start() {
    if (app->firstLevel() != 0) {
        for (int n = 1; n < source->packs(); ++n)
            if (!source->landed(n)) return true;  // on the next frame, maybe
    }
    static eng::sdl::Options options = sessionOptions();
    options.maxTextureSize = web::forcedTextureLimit();
    session = new eng::sdl::Session(*app, options);
    if (!session->running()) {
        eng::log::error(kTag, "the game could not start (WebGL, or the launch, failed)");
        return false;
    }
    web::watchContextLoss(*session);
    if (away) session->setAway(true);
    holdIfWaiting();  // the launch built a scene
    return true;
}

}  // namespace

int main() {
    eng::Context::restart();  // a clean engine before anything is set up in it
    auto assets = std::make_shared<WebAssetSource>(kAssetRoot, kLaterIndex);
    source = assets.get();
    eng::assets::setSource(std::move(assets));
    eng::log::info(kTag, "%zu files come after the first download", source->laterFiles());
    eng::random::seedFromClock();
    eng::KeyValueStore::get().open(kStoreFile);
    flushesSynced = eng::KeyValueStore::get().flushCount();

    webHost = new WebHost();
    setHostBridge(webHost);
    app = new WebGame(levelInAddress());
    if (app->firstLevel() != 0) {
        eng::log::info(kTag,
                       "a scene named in the address: the game starts once the art pack is here");
        pageWantsAll();
    }
    // 0 frames a second: one frame per animation frame; the first starts the game. Nothing after
    // this line runs.
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}
