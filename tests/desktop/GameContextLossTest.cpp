// Real game scenes in a window (run under xvfb-run, once in a desktop GL context and once in an
// OpenGL ES 2.0 one, VEL_GL=es2), with the GL context dropped in their middle and a new one made
// as a GPU reset would: level 6 once some laddus are bitten (the bites live only in the render
// target) with one more bite while the context is gone, and the level map. Each scene is run
// twice with the same inputs, once without the loss: the frame after the restore matches the
// undisturbed run's frame of the same moment, and, where that run's picture stood still from
// the frame before the loss to it, the frame before the loss too. And the laddu scene, played
// through its eating, reads nothing back from the GPU: every bite stays on the GPU.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GameApplication.h"
#include "GameGlobals.h"
#include "LadduView.h"
#include "LevelRoutes.h"
#include "XServer.h"
#include "engine/Assets.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/ImageWriter.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "gl/GlRenderer.h"
#include "sdl/SdlContextLoss.h"
#include "sdl/SdlPlatform.h"

extern char** environ;

// libdbus (opened by SDL's video start) and Mesa's window-system code keep allocations until
// exit in libraries unloaded before LeakSanitizer reports, so they cannot be suppressed by name;
// leaks of our own code are checked by the engine and desktop tests. (Read by the sanitizer
// runtime in sanitised builds, unused otherwise.)
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

namespace fs = std::filesystem;

const auto* const gServer =
    ::testing::AddGlobalTestEnvironment(new desktoptest::XServer("SDL_AUDIODRIVER=dummy"));

bool esWanted() {
    const char* gl = std::getenv("VEL_GL");
    return gl && std::string(gl) == "es2";
}

fs::path tmpDir() {
    const char* root = std::getenv("VEL_TEST_TMP");
    fs::path dir = fs::path(root && *root ? root : VEL_TEST_TMP_DIR) /
                   (esWanted() ? "game-context-loss-gles" : "game-context-loss");
    fs::create_directories(dir);
    return dir;
}

// The game, switched to the scene under test as soon as it has launched.
class SceneGame : public GameApplication {
  public:
    explicit SceneGame(std::function<eng::Scene*()> build) : build_(std::move(build)) {}
    bool applicationDidFinishLaunching() override {
        const bool ok = GameApplication::applicationDidFinishLaunching();
        eng::Director::get().replaceScene(build_());
        return ok;
    }

  private:
    std::function<eng::Scene*()> build_;
};

template <class T>
T* layerOf(eng::Scene* scene) {
    if (!scene) return nullptr;
    for (eng::Node* child : scene->getChildren())
        if (auto* layer = dynamic_cast<T*>(child)) return layer;
    return nullptr;
}

struct Frame {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
};

bool samePixel(const Frame& a, const Frame& b, size_t i, int tolerance = 2) {
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > tolerance) return false;
    return true;
}

int differing(const Frame& a, const Frame& b) {
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) n += !samePixel(a, b, i);
    return n;
}

// What one run saw.
struct Played {
    std::map<int64_t, Frame> frames;  // by frame number
    eng::gl::GlRenderer::Totals totals;
    int maxUploadsInABiteFrame = 0;
    bool ok = false;
};

// A scene's script: what happens before each frame (input, the loss), by frame number.
struct Script {
    std::function<eng::Scene*()> scene;
    std::function<void(int64_t frame, eng::Scene* running)> input;  // may be empty
    int64_t lose = 0, restore = 0;                                  // 0: no loss
    std::vector<int64_t> shots;
    int64_t last = 0;
    std::function<bool()> bitingNow;  // counts the uploads of frames it says yes to
};

Played play(const Script& script, bool withLoss) {
    eng::Context::restart();
    resetGlobals();
    eng::assets::setRoot(VEL_DEFAULT_ASSETS);
    eng::random::seed(7);
    const fs::path store = tmpDir() / "store.json";
    fs::remove(store);
    eng::KeyValueStore::get().open(store);

    SceneGame game(script.scene);
    eng::sdl::Options options;
    options.title = "game context loss";
    options.window = {512, 384};
    options.fixedStep = true;
    options.paced = false;
    if (esWanted()) options.gl = eng::sdl::GlApi::Es2;
    Played run;
    options.overlay = [&](eng::Renderer& r) {
        const int64_t frame = eng::Director::get().frames();
        if (std::find(script.shots.begin(), script.shots.end(), frame) == script.shots.end())
            return;
        Frame& f = run.frames[frame];
        r.readPixels(f.rgba, f.width, f.height);
    };
    eng::sdl::Session session(game, options);
    if (!session.running()) return run;
    auto* gl = dynamic_cast<eng::gl::GlRenderer*>(eng::Director::get().getRenderer());
    if (!gl || gl->context().es != esWanted()) return run;
    for (int64_t frame = 1; frame <= script.last; ++frame) {
        if (withLoss && frame == script.lose) session.glContext()->drop();
        if (withLoss && frame == script.restore && !session.glContext()->recreate()) return run;
        if (script.input) script.input(frame, eng::Director::get().getRunningScene());
        if (!session.step()) return run;
        if (script.bitingNow && script.bitingNow())
            run.maxUploadsInABiteFrame =
                std::max(run.maxUploadsInABiteFrame, gl->currentFrame().uploads);
    }
    run.totals = gl->totals();
    run.ok = true;
    eng::Director::get().end();
    while (session.step()) {
    }
    eng::KeyValueStore::get().close();
    return run;
}

struct SceneCase {
    const char* name;
    Script script;
    bool biteWhileLost = false;  // the script bites while the context is gone
};

// Level 6: the sixteen laddus shaped and put into the render target; a finger rubs over the
// first one (bites), then, while the context is gone, over the second.
SceneCase levelSixAfterSomeBites() {
    SceneCase c{.name = "level_6_after_some_bites", .script = {}, .biteWhileLost = true};
    static LadduView* view = nullptr;
    c.script.scene = [] {
        eng::Scene* scene = routes::activityScene(6);
        view = layerOf<LadduView>(scene);
        return scene;
    };
    c.script.input = [](int64_t frame, eng::Scene*) {
        if (!view) return;
        auto& director = eng::Director::get();
        if (frame == 30)
            for (int k = 1; k <= 16; ++k) view->ShowLaddu();
        if (frame == 200) view->eat();
        const auto rub = [&](int k, int64_t from, int64_t to) {
            if (frame < from || frame > to) return;
            const eng::Vec2 at = view->laddu(k)->getPosition();
            const float wiggle = float(frame % 9) - 4;
            const eng::TouchPhase phase = frame == from ? eng::TouchPhase::Began
                                          : frame == to ? eng::TouchPhase::Ended
                                                        : eng::TouchPhase::Moved;
            director.queueTouches(phase, {{0, {at.x + wiggle, at.y - wiggle}}});
        };
        rub(1, 210, 240);
        rub(2, 254, 258);  // while the context is gone
    };
    c.script.lose = 250;
    c.script.restore = 262;
    c.script.shots = {249, 262};
    c.script.last = 262;
    return c;
}

SceneCase levelMap() {
    SceneCase c{.name = "level_map", .script = {}, .biteWhileLost = false};
    c.script.scene = [] {
        isFromMainScreen = false;
        return routes::levelMapScene();
    };
    c.script.lose = 100;
    c.script.restore = 110;
    c.script.shots = {99, 110};
    c.script.last = 110;
    return c;
}

void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.name;
}

class GameContextLoss : public ::testing::TestWithParam<SceneCase> {};

TEST_P(GameContextLoss, TheFrameAfterTheRestoreMatchesTheSceneUndisturbed) {
    const SceneCase& c = GetParam();
    eng::log::Capture log;
    const Played lost = play(c.script, true);
    ASSERT_TRUE(lost.ok) << "the run with the loss did not get through";
    const Played undisturbed = play(c.script, false);
    ASSERT_TRUE(undisturbed.ok);

    EXPECT_EQ(lost.totals.contextsLost, 1);
    EXPECT_EQ(lost.totals.contextsRestored, 1);
    EXPECT_EQ(lost.totals.readbacks, 0) << "nothing read back from the GPU for the restore";
    const Frame& before = lost.frames.at(c.script.lose - 1);
    const Frame& after = lost.frames.at(c.script.restore);
    const Frame& expected = undisturbed.frames.at(c.script.restore);
    // Kept for a look when something differs.
    const std::string tag = c.name;
    for (const auto& [what, f] : {std::pair{"before", &before}, std::pair{"after", &after},
                                  std::pair{"undisturbed", &expected}})
        eng::writePng(tmpDir() / (tag + "-" + what + ".png"), f->width, f->height, f->rgba);
    ASSERT_EQ(
        differing(lost.frames.at(c.script.lose - 1), undisturbed.frames.at(c.script.lose - 1)), 0)
        << "the two runs were the same up to the loss";
    EXPECT_EQ(differing(after, expected), 0) << "the restored frame is the undisturbed one";

    // Before and after the loss: every pixel the undisturbed scene kept is kept.
    const Frame& expectedBefore = undisturbed.frames.at(c.script.lose - 1);
    int kept = 0, changed = 0;
    for (size_t i = 0; i < after.rgba.size(); i += 4) {
        if (!samePixel(expectedBefore, expected, i)) continue;
        ++kept;
        changed += !samePixel(before, after, i);
    }
    EXPECT_GT(kept, int(after.rgba.size() / 4 / 2)) << "most of the picture stands still";
    EXPECT_EQ(changed, 0) << "of " << kept << " pixels that stand still";
    std::printf("%s: %d of %d pixels stand still; %lld quads drawn again\n", c.name, kept,
                int(after.rgba.size() / 4), (long long)lost.totals.quadsReplayed);
    if (c.biteWhileLost) {
        EXPECT_GT(differing(before, after), 0) << "the bite while lost shows";
        EXPECT_GT(lost.totals.quadsReplayed, 16) << "the laddus and the bites drawn again";
    }
    EXPECT_FALSE(log.contains("GL error"));
}

INSTANTIATE_TEST_SUITE_P(context_loss, GameContextLoss,
                         ::testing::Values(levelSixAfterSomeBites(), levelMap()),
                         [](const auto& param) { return std::string(param.param.name); });

// The eating played through: a finger rubs over each laddu in turn until all are eaten. Each
// bite draws into the render target; none reads it back, and a bite's frame uploads nothing.
TEST(LadduInAWindow, EatingEveryLadduReadsNothingBackFromTheGpu) {
    static LadduView* view = nullptr;
    Script script;
    script.scene = [] {
        eng::Scene* scene = routes::activityScene(6);
        view = layerOf<LadduView>(scene);
        return scene;
    };
    bool allEaten = false;
    int bites = 0;
    script.input = [&](int64_t frame, eng::Scene*) {
        if (!view) return;
        if (frame == 30)
            for (int k = 1; k <= 16; ++k) view->ShowLaddu();
        if (frame == 200) view->eat();
        if (frame < 210) return;
        allEaten = view->isAllEaten();
        // 12 frames on each laddu, one after another.
        const int64_t at = frame - 210;
        const int k = int(at / 12) % 16 + 1;
        const eng::Vec2 c = view->laddu(k)->getPosition();
        const float wiggle = float(frame % 9) - 4;
        const eng::TouchPhase phase = at % 12 == 0    ? eng::TouchPhase::Began
                                      : at % 12 == 11 ? eng::TouchPhase::Ended
                                                      : eng::TouchPhase::Moved;
        eng::Director::get().queueTouches(phase, {{0, {c.x + wiggle, c.y - wiggle}}});
        ++bites;
    };
    script.last = 210 + 16 * 12 + 10;
    script.bitingNow = [&] { return view && view->isEatingOn() && bites > 0; };
    const Played run = play(script, false);
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(allEaten) << "every laddu was eaten";
    EXPECT_EQ(run.totals.readbacks, 0) << "no render target read back during play";
    EXPECT_EQ(run.maxUploadsInABiteFrame, 0) << "a bite uploads nothing either";
}

}  // namespace
