// Allocations of the engine's frame loop, on the same scenes as engine_bench's frame and touch
// benchmarks (many sprites each running an endless sequence, one touch delivered to many
// listeners), and of what scenes do on every frame or every move: a frame animation switching
// pictures, a sound played again, a re-sort of children before a dispatch. A steady frame
// should allocate nothing; the counters say what it does.
//
//     engine_alloc_bench --benchmark_filter=FrameStep
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../BenchScene.h"
#include "AllocCounter.h"
#include "engine/Actions.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"
#include "engine/Time.h"

namespace {

using bench::startScene;
using bench::step;

// Allocations made by `work`, per call, as the counter "allocs/<what>".
template <typename Work>
void measure(benchmark::State& state, const char* counter, Work work) {
    uint64_t made = 0;
    for (auto _ : state) {
        const uint64_t before = allocs::count();
        allocs::arm(true);
        work();
        allocs::arm(false);
        made += allocs::count() - before;
    }
    state.counters[counter] = double(made) / double(state.iterations());
}

// N sprites, each running an endless sequence of move-to and scale-to.
void BM_FrameStepAnimatedSpritesAllocs(benchmark::State& state) {
    eng::Scene* scene = startScene();
    bench::addAnimatedSprites(scene, state.range(0));
    for (int i = 0; i < 3; ++i) step();
    measure(state, "allocs/frame", step);
    eng::Director::get().reset();
}
BENCHMARK(BM_FrameStepAnimatedSpritesAllocs)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// N nodes with a touch listener each; every frame takes one queued touch move, as a rubbing
// finger gives (a began first, so that the move belongs to a touch the listeners know).
void BM_FrameStepWithATouchMoveAllocs(benchmark::State& state) {
    eng::Scene* scene = startScene();
    int heard = 0;
    bench::addCountingListeners(scene, state.range(0), heard, /*onMove=*/true);
    auto& director = eng::Director::get();
    director.queueTouches(eng::TouchPhase::Began, {{0, {512, 384}}});
    step();
    int f = 0;
    measure(state, "allocs/frame", [&] {
        director.queueTouches(eng::TouchPhase::Moved, {{0, {512.0f + float(f++ % 2), 384}}});
        step();
    });
    benchmark::DoNotOptimize(heard);
    director.reset();
}
BENCHMARK(BM_FrameStepWithATouchMoveAllocs)->Arg(100)->Unit(benchmark::kMicrosecond);

// One touch (began, then ended) dispatched straight to N all-at-once listeners.
void BM_DispatchTouchToListenersAllocs(benchmark::State& state) {
    eng::Scene* scene = startScene();
    int heard = 0;
    bench::addCountingListeners(scene, state.range(0), heard);
    step();
    auto& dispatcher = eng::EventDispatcher::get();
    const std::vector<std::pair<int, eng::Vec2>> touch = {{0, {512, 384}}};
    measure(state, "allocs/touch", [&] {
        dispatcher.dispatchTouches(scene, eng::TouchPhase::Began, touch);
        dispatcher.dispatchTouches(scene, eng::TouchPhase::Ended, touch);
    });
    benchmark::DoNotOptimize(heard);
    eng::Director::get().reset();
}
BENCHMARK(BM_DispatchTouchToListenersAllocs)->Arg(100);

// Touch listeners on N nodes, one of which changes its z order before every dispatch, so each
// dispatch re-sorts the children it walks.
void BM_DispatchAfterReorderAllocs(benchmark::State& state) {
    eng::Scene* scene = startScene();
    int heard = 0;
    eng::Node* moving = bench::addCountingListeners(scene, state.range(0), heard);
    step();
    auto& dispatcher = eng::EventDispatcher::get();
    const std::vector<std::pair<int, eng::Vec2>> touch = {{0, {512, 384}}};
    int z = 0;
    measure(state, "allocs/touch", [&] {
        moving->setLocalZOrder(++z % 2 ? -1 : 1);
        dispatcher.dispatchTouches(scene, eng::TouchPhase::Began, touch);
        dispatcher.dispatchTouches(scene, eng::TouchPhase::Ended, touch);
    });
    benchmark::DoNotOptimize(heard);
    eng::Director::get().reset();
}
BENCHMARK(BM_DispatchAfterReorderAllocs)->Arg(100);

// A frame animation showing its next picture: the texture cache finds a loaded picture by name
// (longer than a short string's inline buffer, as the game's names are).
void BM_LoadedPictureLookupAllocs(benchmark::State& state) {
    eng::log::setEcho(false);
    const char* kPicture = "LV_LadduAnim01 (not in the bench's assets).png";
    eng::TextureCache::get().load(kPicture);  // the first load reads and caches it
    measure(state, "allocs/lookup",
            [&] { benchmark::DoNotOptimize(eng::TextureCache::get().load(kPicture)); });
    eng::TextureCache::get().clear();
}
BENCHMARK(BM_LoadedPictureLookupAllocs);

// A device that plays nothing and records nothing.
class SilentAudio : public eng::AudioDevice {
  public:
    void playMusic(const std::string&, const std::string&, bool) override {}
    void stopMusic() override {}
    void pauseMusic() override {}
    void resumeMusic() override {}
    void setMusicVolume(float) override {}
    bool isMusicPlaying() const override { return false; }
    int playEffect(const std::string&, const std::string&, bool, float, float, float) override {
        return 1;
    }
    void stopEffect(int) override {}
    void stopAllEffects() override {}
    void pauseAllEffects() override {}
    void resumeAllEffects() override {}
};

// The same sound effect played again and again, as a bite on every move plays it.
void BM_PlayEffectAgainAllocs(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "velmorati-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::ofstream(std::filesystem::path(dir) / "eat 2.mp3") << "not really an mp3";
    const std::filesystem::path oldRoot = eng::assets::root();
    eng::assets::setRoot(dir);
    SilentAudio silent;
    eng::AudioDevice* oldDevice = eng::Audio::get().device();
    eng::Audio::get().setDevice(&silent);
    eng::Audio::get().playEffect("eat 2.mp3");
    measure(state, "allocs/effect",
            [] { benchmark::DoNotOptimize(eng::Audio::get().playEffect("eat 2.mp3")); });
    eng::Audio::get().setDevice(oldDevice);
    eng::assets::setRoot(oldRoot);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_PlayEffectAgainAllocs);

}  // namespace
