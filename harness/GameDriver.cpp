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
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmorati-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A JSON number with `digits` decimals (null for what JSON cannot hold).
std::string jsonNumber(double v, int digits) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

void walkDrawOrder(eng::Node* node, const std::function<void(eng::Node*)>& fn) {
    if (node) node->walk(fn);
}

}  // namespace

GameDriver::GameDriver(DriverOptions options) {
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
    eng::Director::get().reset();
    setHostBridge(nullptr);
    eng::KeyValueStore::get().close();
    if (!tempDir_.empty()) {
        std::error_code ec;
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
    if (node) tap(center(node));
}

void GameDriver::drag(eng::Vec2 from, eng::Vec2 to, int moves) {
    down(from);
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
    if (!scene) return false;
    show(scene);
    return true;
}

// --- Looking -------------------------------------------------------------------------------------

bool GameDriver::ended() const {
    return eng::Director::get().hasEnded();
}

eng::Scene* GameDriver::scene() {
    return eng::Director::get().getRunningScene();
}

eng::Node* GameDriver::sceneLayer() {
    eng::Scene* s = scene();
    if (!s || s->getChildren().empty()) return nullptr;
    return s->getChildren().front();
}

std::string GameDriver::sceneName() {
    eng::Node* layer = sceneLayer();
    return layer ? layer->getName() : std::string();
}

eng::Sprite* GameDriver::sprite(std::string_view picture, int k) {
    eng::Sprite* found = nullptr;
    int seen = 0;
    walkDrawOrder(scene(), [&](eng::Node* node) {
        if (found) return;
        auto* sprite = dynamic_cast<eng::Sprite*>(node);
        if (sprite && sprite->getPictureName() == picture && ++seen == k) found = sprite;
    });
    return found;
}

int GameDriver::count(std::string_view picture) {
    int n = 0;
    walkDrawOrder(scene(), [&](eng::Node* node) {
        auto* sprite = dynamic_cast<eng::Sprite*>(node);
        if (sprite && sprite->getPictureName() == picture) ++n;
    });
    return n;
}

bool GameDriver::shown(const eng::Node* node) {
    if (!node || node->getDisplayedOpacity() == 0) return false;
    for (const eng::Node* n = node; n; n = n->getParent())
        if (!n->isVisible() || n->getScaleX() == 0 || n->getScaleY() == 0) return false;
    return true;
}

eng::Vec2 GameDriver::center(const eng::Node* node) {
    const eng::Node* parent = node->getParent();
    eng::Rect box = node->getBoundingBox();
    eng::Vec2 mid{box.midX(), box.midY()};
    return parent ? parent->convertToWorldSpace(mid) : mid;
}

std::string GameDriver::dump() const {
    std::string out;
    std::function<void(eng::Node*, int)> line = [&](eng::Node* node, int depth) {
        auto* sprite = dynamic_cast<const eng::Sprite*>(node);
        out += "{\"depth\":" + std::to_string(depth);
        out += ",\"type\":" + jsonString(node->typeName());
        out += ",\"name\":" + jsonString(node->getName());
        out += ",\"picture\":" + jsonString(sprite ? sprite->getPictureName() : "");
        char buf[256];
        std::snprintf(
            buf, sizeof buf,
            ",\"x\":%s,\"y\":%s,\"scaleX\":%s,\"scaleY\":%s,\"rotation\":%s,"
            "\"visible\":%s,\"opacity\":%d,\"z\":%d,\"tag\":%d,\"actions\":%d}\n",
            jsonNumber(node->getPositionX(), 2).c_str(),
            jsonNumber(node->getPositionY(), 2).c_str(), jsonNumber(node->getScaleX(), 3).c_str(),
            jsonNumber(node->getScaleY(), 3).c_str(), jsonNumber(node->getRotation(), 2).c_str(),
            node->isVisible() ? "true" : "false", int(node->getOpacity()), node->getLocalZOrder(),
            node->getTag(), node->getNumberOfRunningActions());
        out += buf;
        node->sortChildren();  // children in draw order: by z, then arrival
        for (eng::Node* child : node->getChildren()) line(child, depth + 1);
    };
    if (scene()) line(scene(), 0);
    return out;
}

bool GameDriver::inputOn() const {
    return eng::EventDispatcher::get().isEnabled();
}

std::vector<std::string> GameDriver::assetProblems() const {
    return eng::assets::problems();
}
