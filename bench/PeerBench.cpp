// The engine's side of the Godot 3 peer workload (../shared/peers/godot3, run by
// scripts/peer-bench): N sprites sharing one 64 x 64 picture made in memory, at seeded random
// places in 1024 x 600, each with two endless actions: RepeatForever(Sequence(MoveTo p -> p +
// (100, 50) in 0.5 s, MoveTo back in 0.5 s)) and RepeatForever(Sequence(ScaleTo 0.8 in 0.3 s,
// ScaleTo 1 in 0.3 s)). Headless, fixed 1/60 s frames, 60 warm-up frames, then one whole frame
// of the director per iteration.
//
// The padded variant makes every sprite 16 bytes larger than an eng::Sprite (a subclass with a
// 16-byte member): the step's cost must not depend on how the sprites fall in the heap.
//
//     engine_bench --benchmark_filter=PeerTweens
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "BenchScene.h"
#include "engine/Actions.h"
#include "engine/Director.h"
#include "engine/Layer.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace {

constexpr int kWarmUpFrames = 60;

template <size_t Pad>
struct PaddedSprite : eng::Sprite {
    std::array<std::byte, Pad> pad{};
};
static_assert(sizeof(PaddedSprite<16>) == sizeof(eng::Sprite) + 16);

template <size_t Pad>
eng::Sprite* makeSprite(eng::Texture* picture) {
    eng::Sprite* sprite = nullptr;
    if constexpr (Pad == 0)
        sprite = new eng::Sprite();
    else
        sprite = new PaddedSprite<Pad>();
    sprite->initWithTexture(picture);
    sprite->autorelease();
    return sprite;
}

struct PeerScene {
    std::vector<eng::Sprite*> sprites;  // held by the layer
    std::vector<eng::Vec2> starts;
};

template <size_t Pad>
PeerScene buildPeerScene(eng::Scene* scene, int64_t count) {
    auto texture = std::make_unique<eng::Texture>(
        "peer-64x64", 64, 64, std::vector<uint8_t>(size_t(64 * 64 * 4), uint8_t(0xff)));
    eng::Texture* picture = eng::TextureCache::get().add(std::move(texture));
    auto* layer = eng::Layer::create();
    scene->addChild(layer);
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> x(0.0f, 1024.0f), y(0.0f, 600.0f);
    PeerScene peer;
    peer.sprites.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        eng::Sprite* sprite = makeSprite<Pad>(picture);
        const eng::Vec2 p{x(random), y(random)};
        const eng::Vec2 q{p.x + 100.0f, p.y + 50.0f};
        sprite->setPosition(p);
        layer->addChild(sprite);
        sprite->runAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::MoveTo::create(0.5f, q), eng::MoveTo::create(0.5f, p)})));
        sprite->runAction(eng::RepeatForever::create(eng::Sequence::create(
            {eng::ScaleTo::create(0.3f, 0.8f), eng::ScaleTo::create(0.3f, 1.0f)})));
        peer.sprites.push_back(sprite);
        peer.starts.push_back(p);
    }
    return peer;
}

// Every sprite moved from its start by the same amount and at the same scale as the first one,
// and the first one moves (over 7 more frames, as Godot's side checks).
bool inLockstep(const PeerScene& peer) {
    if (peer.sprites.empty()) return true;
    const eng::Vec2 before = peer.sprites[0]->getPosition();
    for (int i = 0; i < 7; ++i) bench::step();
    const eng::Vec2 d0 = peer.sprites[0]->getPosition() - peer.starts[0];
    const float s0 = peer.sprites[0]->getScaleX();
    for (size_t i = 0; i < peer.sprites.size(); ++i) {
        const eng::Vec2 d = peer.sprites[i]->getPosition() - peer.starts[i];
        if (std::abs(d.x - d0.x) > 0.01f || std::abs(d.y - d0.y) > 0.01f ||
            std::abs(peer.sprites[i]->getScaleX() - s0) > 1e-4f)
            return false;
    }
    return peer.sprites[0]->getPosition() != before;
}

template <size_t Pad>
void BM_PeerTweens(benchmark::State& state) {
    eng::Scene* scene = bench::startScene();
    const int64_t count = state.range(0);
    const PeerScene peer = buildPeerScene<Pad>(scene, count);
    for (int i = 0; i < kWarmUpFrames; ++i) bench::step();
    for (auto _ : state) bench::step();
    if (!inLockstep(peer)) state.SkipWithError("the sprites did not move in lockstep");
    state.counters["sprite"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["sprite_bytes"] =
        double(Pad == 0 ? sizeof(eng::Sprite) : sizeof(PaddedSprite<Pad>));
    // The director's reset stops every node's actions one node at a time, each stop looking
    // through the whole list: stopped all at once first, 20,000 sprites go in milliseconds.
    eng::ActionManager::get().clear();
    eng::Director::get().reset();
    eng::TextureCache::get().clear();
}

// The director's reset with N sprites of the peer workload, after one frame: every node's
// actions stopped as the scene goes.
void BM_PeerTeardown(benchmark::State& state) {
    for (auto _ : state) {
        buildPeerScene<0>(bench::startScene(), state.range(0));
        bench::step();
        const auto start = std::chrono::steady_clock::now();
        eng::Director::get().reset();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    eng::TextureCache::get().clear();
}
BENCHMARK(BM_PeerTeardown)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void peerSizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {100, 1000, 5000, 20000}) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PeerTweens<0>)->Name("BM_PeerTweens")->Apply(peerSizes);
BENCHMARK(BM_PeerTweens<16>)->Name("BM_PeerTweensPadded16")->Apply(peerSizes);

}  // namespace
