/*
 * Puts a whole game into one object: the constructor resets the process-wide state and builds
 * application, store and view, and the destructor takes them down again. Touches funnel through
 * input(), which hands the platform one event and then runs one frame, so gestures such as tap and
 * drag are just sequences of such steps. Scene jumps go through the director, host writes through
 * the key-value store. Because engine, globals and store are shared by the process, two drivers
 * must not be alive at once.
 */
#include "GameDriver.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "GameGlobals.h"
#include "LevelRoutes.h"
#include "engine/Actions.h"
#include "engine/Assets.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Random.h"

namespace {

std::filesystem::path makeTempDir() {
    // mkdtemp fills in the six X in place, so the pattern has to be a writable string and
    // afterwards holds the real folder name.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmorati-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

GameDriver::GameDriver(DriverOptions options) {
    // Process-wide state is set before the application exists, so that even its constructor sees
    // this run's globals, assets and seed and not those of an earlier driver.
    resetGlobals();
    eng::log::clearHistory();
    eng::assets::setRoot(options.assets.empty() ? std::filesystem::path(VEL_DEFAULT_ASSETS)
                                                : options.assets);
    eng::assets::setStrict(options.strictAssets);
    eng::assets::clearProblems();
    if (options.seed)
        eng::random::seed(*options.seed);
    else
        eng::random::seedFromClock();

    // tempDir_ is filled only when the caller gave no store; the destructor takes a non-empty
    // tempDir_ as its licence to delete, so a caller's own store file is left alone.
    if (options.store.empty()) tempDir_ = makeTempDir();
    if (!options.store.empty()) {
        storePath_ = options.store;
        eng::KeyValueStore::get().open(storePath_);
    } else if (!tempDir_.empty()) {
        storePath_ = tempDir_ / "store.json";
        eng::KeyValueStore::get().open(storePath_);
    } else {
        // Never fall back to a file in the working folder: it may be someone's own store.
        eng::log::error("main", "no temporary folder for the store; keys are kept in memory only");
        eng::KeyValueStore::get().close();
    }
    setHostBridge(&host_);

    // What the load hook does on a device.
    eng::log::debug("main", "starting the game headless");
    app_ = new GameApplication();
    if (options.launch) {
        platform_.launch(*app_);
    } else {
        // Straight into a scene (tests): the view the launch step would have set up.
        auto* view = eng::GLView::create("velmorati-headless", kWindow);
        view->setDesignResolutionSize(kDesignSize.width, kDesignSize.height,
                                      eng::ResolutionPolicy::ExactFit);
        eng::Director::get().setOpenGLView(view);
    }
}

GameDriver::~GameDriver() {
    // The scenes go first, while bridge, store and application still exist for whatever they do on
    // their way out.
    eng::Director::get().reset();
    setHostBridge(nullptr);
    eng::KeyValueStore::get().close();
    if (!tempDir_.empty()) {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(tempDir_, ec);
    }
    delete app_;
    resetGlobals();
    eng::assets::setStrict(false);
}

// --- Time ----------------------------------------------------------------------------------------

void GameDriver::frames(int n) {
    platform_.frames(n);
}

int GameDriver::framesFor(double seconds) {
    // Rounds to the nearest frame: 5.7 s gives 342, and 0.008 s (0.48 of a frame) gives 0.
    return int(std::lround(seconds * 60.0));
}

void GameDriver::wait(double seconds) {
    frames(framesFor(seconds));
}

// --- Input ---------------------------------------------------------------------------------------

void GameDriver::input(eng::TouchPhase phase, eng::Vec2 p) {
    // Once the game has ended nothing more reaches it (the rest of a tap or a drag included).
    if (ended()) return;
    platform_.touch(phase, p);
    frames(1);
}

void GameDriver::down(eng::Vec2 p) {
    input(eng::TouchPhase::Began, p);
}
void GameDriver::move(eng::Vec2 p) {
    input(eng::TouchPhase::Moved, p);
}
void GameDriver::up(eng::Vec2 p) {
    input(eng::TouchPhase::Ended, p);
}
void GameDriver::cancel(eng::Vec2 p) {
    input(eng::TouchPhase::Cancelled, p);
}

void GameDriver::tap(eng::Vec2 p) {
    down(p);
    up(p);
}

void GameDriver::tap(const eng::Node* node) {
    // A null node is ignored, so a sprite look-up can be passed in directly. The centre is taken
    // once, so down and up land on the same point even if the node moves in between.
    if (node) tap(center(node));
}

void GameDriver::drag(eng::Vec2 from, eng::Vec2 to, int moves) {
    down(from);
    // Starting at 1 makes the last move land exactly on the target: 0 to 100 in 4 moves visits 25,
    // 50, 75 and 100, in six frames with down and up. With no moves the division is never reached.
    for (int i = 1; i <= moves; ++i) {
        float f = float(i) / float(moves);
        move(from + (to - from) * f);
    }
    up(to);
}

void GameDriver::back() {
    if (ended()) return;
    platform_.key(eng::KeyCode::Back);
    frames(1);
}

void GameDriver::background() {
    if (!ended()) platform_.background();
}
void GameDriver::foreground() {
    if (!ended()) platform_.foreground();
}

void GameDriver::hostWrites(std::string_view key, bool value) {
    auto& store = eng::KeyValueStore::get();
    store.setBoolForKey(key, value);
    // Flushed at once, so the file holds the key too and not only the store in memory.
    store.flush();
}

void GameDriver::hostWrites(std::string_view key, float value) {
    auto& store = eng::KeyValueStore::get();
    store.setFloatForKey(key, value);
    store.flush();
}

void GameDriver::hostGrantsReward() {
    hostWrites(keys::kAllowApplovin, true);
}

// --- Jumping -------------------------------------------------------------------------------------

void GameDriver::show(eng::Scene* scene) {
    if (!scene) return;
    eng::Director::get().replaceScene(scene);
    frames(1);
}

bool GameDriver::startLevel(int level) {
    eng::Scene* scene = routes::firstSceneOf(level);
    // A level without a scene leaves the running one in place, and no frame passes.
    if (!scene) return false;
    show(scene);
    return true;
}

// --- Looking -------------------------------------------------------------------------------------

bool GameDriver::ended() const {
    return eng::Director::get().hasEnded();
}

std::string GameDriver::dump() const {
    return scenequery::dump();
}

bool GameDriver::inputOn() const {
    return eng::EventDispatcher::get().isEnabled();
}

std::vector<std::string> GameDriver::assetProblems() const {
    return eng::assets::problems();
}
