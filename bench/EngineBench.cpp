// Cost of the engine's frame loop: one headless frame step with many animated sprites, and one
// touch dispatched to many listeners.
#include <benchmark/benchmark.h>

#include "BenchScene.h"
#include "engine/Actions.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Layer.h"
#include "engine/Sprite.h"
#include "engine/Time.h"

namespace {

using bench::startScene;
using bench::step;

// N sprites, each running an endless sequence of move-to and scale-to.
void BM_FrameStepAnimatedSprites(benchmark::State& state) {
    eng::Scene* scene = startScene();
    bench::addAnimatedSprites(scene, state.range(0));
    auto& director = eng::Director::get();
    for (int i = 0; i < 3; ++i) step();
    for (auto _ : state) step();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    director.reset();
}
BENCHMARK(BM_FrameStepAnimatedSprites)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// One touch (began) delivered to N all-at-once listeners on N nodes.
void BM_DispatchTouchToListeners(benchmark::State& state) {
    eng::Scene* scene = startScene();
    int heard = 0;
    bench::addCountingListeners(scene, state.range(0), heard);
    auto& director = eng::Director::get();
    step();
    auto& dispatcher = eng::EventDispatcher::get();
    for (auto _ : state) {
        dispatcher.dispatchTouches(scene, eng::TouchPhase::Began, {{0, {512, 384}}});
        dispatcher.dispatchTouches(scene, eng::TouchPhase::Ended, {{0, {512, 384}}});
    }
    benchmark::DoNotOptimize(heard);
    director.reset();
}
BENCHMARK(BM_DispatchTouchToListeners)->Arg(100);

}  // namespace
