// Whole desktop frames of real game scenes under Xvfb's software GL: events, the director's frame,
// the desktop host's overlay, the GL flush and the buffer swap, one benchmark iteration per
// presented frame (the run loop unpaced, a fixed 1/60 s of game time each). Scenes: the level
// map's fly-over, the bhajan player under its star fields, and the laddus being eaten (a bite into
// the render target every frame; the counters say how many render targets were read back and
// pictures uploaded per timed frame). Built only into game_frame_bench (bench/desktop_bench.cmake);
// run it under `xvfb-run -a -s "-screen 0 1024x768x24"`, from a release build.
#ifdef VEL_GAME_BENCH

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "GameApplication.h"
#include "GameGlobals.h"
#include "LadduView.h"
#include "LevelRoutes.h"
#include "engine/Assets.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Random.h"
#include "gl/GlRenderer.h"
#include "sdl/SdlPlatform.h"

namespace {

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

// Runs the scene in a window and times every frame presented after `settle` seconds of game
// time; `perFrame` runs before each timed frame (input for the next one).
void runScene(benchmark::State& state, std::function<eng::Scene*()> build, double settle,
              std::function<void()> perFrame = {}) {
    eng::assets::setRoot(VEL_DEFAULT_ASSETS);
    eng::random::seed(7);
    const auto store = std::filesystem::temp_directory_path() / "velmorati-frame-bench.json";
    std::filesystem::remove(store);
    eng::KeyValueStore::get().open(store);

    SceneGame game(std::move(build));
    eng::sdl::Options options;
    options.fixedStep = true;
    options.paced = false;
    bool timing = false;
    int64_t readbacks = 0, uploads = 0;
    options.afterFrame = [&] {
        auto& director = eng::Director::get();
        if (!timing && eng::toSeconds(director.gameTime()) < settle) return;
        if (auto* gl = dynamic_cast<eng::gl::GlRenderer*>(director.getRenderer()); gl && timing) {
            readbacks += gl->currentFrame().readbacks;
            uploads += gl->currentFrame().uploads;
        }
        timing = true;
        if (!state.KeepRunning()) {
            director.end();
            return;
        }
        if (perFrame) perFrame();
    };
    if (eng::sdl::run(game, options) != 0 || !timing)
        state.SkipWithError("no GL window (run under xvfb-run)");
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    const double frames = std::max(double(state.iterations()), 1.0);
    state.counters["readbacks/frame"] = double(readbacks) / frames;
    state.counters["uploads/frame"] = double(uploads) / frames;
    eng::KeyValueStore::get().close();
    std::filesystem::remove(store);
}

// The map flies from its far end to the first level in 5 s when it comes from the main menu:
// 240 frames of that flight, after the first 0.25 s.
void BM_GameFrameLevelMapFlyOver(benchmark::State& state) {
    runScene(
        state,
        [] {
            isFromMainScreen = true;
            return routes::levelMapScene();
        },
        0.25);
}
BENCHMARK(BM_GameFrameLevelMapFlyOver)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(240);

// The bhajan player once its star fields have filled the sky.
void BM_GameFrameBhajanStarFields(benchmark::State& state) {
    runScene(
        state, [] { return routes::activityScene(8); }, 3.0);
}
BENCHMARK(BM_GameFrameBhajanStarFields)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(600);

// The sixteen laddus shaped and put into the render target; then a finger rubs over the first
// one, so that every frame bites a hole into the target (drawn on the GPU, nothing read back).
void BM_GameFrameLadduEating(benchmark::State& state) {
    LadduView* view = nullptr;  // a child of the running scene while the run lasts
    int frame = 0;
    bool bitten = false;
    runScene(
        state,
        [&view] {
            eng::Scene* scene = routes::activityScene(6);
            view = layerOf<LadduView>(scene);
            return scene;
        },
        1.0,
        [&view, &frame, &bitten] {
            if (!view) return;
            bitten = view->isEatingOn() && view->laddu(1)->getTag() == 0;
            auto& director = eng::Director::get();
            if (frame == 0) {
                for (int k = 1; k <= 16; ++k) view->ShowLaddu();
                view->eat();
            }
            const eng::Vec2 centre = view->laddu(1)->getPosition();
            const float wiggle = float(frame % 9) - 4;
            director.queueTouches(frame == 0 ? eng::TouchPhase::Began : eng::TouchPhase::Moved,
                                  {{0, {centre.x + wiggle, centre.y - wiggle}}});
            ++frame;
        });
    if (!bitten) state.SkipWithError("the first laddu was never bitten");
}
BENCHMARK(BM_GameFrameLadduEating)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);

}  // namespace

#endif  // VEL_GAME_BENCH
