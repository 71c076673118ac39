// Cost of one particle system's frame: the emission, the simulation and the quads handed to a
// (headless, not rasterised) renderer, for a designer's ordinary 5,000-particle file and for the
// hostile one whose particles live 0.01 s (500,000 births a second asked for).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchScene.h"
#include "engine/ParticleSystem.h"
#include "engine/Plist.h"
#include "headless/HeadlessRenderer.h"

namespace {

using bench::startScene;
using bench::step;

struct ParticleFile {
    const char* name;
    double lifespan;  // seconds
    double lifespanVariance;
};
constexpr ParticleFile kFiles[] = {
    {"max count, 2 s of life", 2, 0.5},
    {"max count, 0.01 s of life", 0.01, 0},
    {"max count, 0.01 +- 0.05 s of life", 0.01, 0.05},
};

std::string particlePlist(const ParticleFile& f) {
    const auto real = [](double v) { return "<real>" + std::to_string(v) + "</real>"; };
    return "<plist version=\"1.0\"><dict>"
           "<key>maxParticles</key><integer>5000</integer>"
           "<key>duration</key><real>-1</real>"
           "<key>particleLifespan</key>" +
           real(f.lifespan) + "<key>particleLifespanVariance</key>" + real(f.lifespanVariance) +
           "<key>speed</key><real>80</real><key>speedVariance</key><real>40</real>"
           "<key>angleVariance</key><real>180</real>"
           "<key>gravityy</key><real>-30</real>"
           "<key>startParticleSize</key><real>12</real>"
           "<key>finishParticleSize</key><real>4</real>"
           "<key>startColorRed</key><real>1</real><key>startColorAlpha</key><real>1</real>"
           "<key>finishColorAlpha</key><real>0</real>"
           "</dict></plist>";
}

// One 1/60 s frame of a scene holding one system made from kFiles[range(0)], drawn.
void BM_ParticleSystemFrame(benchmark::State& state) {
    const ParticleFile& file = kFiles[state.range(0)];
    state.SetLabel(file.name);
    eng::Scene* scene = startScene();
    eng::HeadlessRenderer renderer;
    auto& director = eng::Director::get();
    director.setRenderer(&renderer);
    const std::optional<eng::plist::Value> root = eng::plist::parse(particlePlist(file));
    auto* system = new eng::ParticleSystem();
    system->initWithDictionary(*root->dict(), "bench.plist");
    system->autorelease();
    system->setPosition(512, 384);
    scene->addChild(system);
    for (int i = 0; i < 180; ++i) step();  // past the first lifespan: the steady state
    int64_t emitted = 0, alive = 0, quads = 0;
    for (auto _ : state) {
        step();
        emitted += system->getLastEmitted();
        alive += system->getParticleCount();
        quads += renderer.lastFrame().quads;
    }
    const auto perFrame = [&](int64_t n) { return double(n) / double(state.iterations()); };
    state.counters["emitted"] = perFrame(emitted);
    state.counters["alive"] = perFrame(alive);
    state.counters["quads"] = perFrame(quads);
    director.setRenderer(nullptr);
    director.reset();
}
BENCHMARK(BM_ParticleSystemFrame)
    ->DenseRange(0, int(std::size(kFiles)) - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
