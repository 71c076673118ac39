// A particle system loaded from a designer's property list: it emits particles for its duration
// (or forever), moves each one in gravity or radius mode, and draws them as tinted, spinning
// textured quads. Particles live in the system's own space, relative to the emitter at its
// origin, so they move with the node; the game places a system and resets it to start a burst.
//
//     auto* burst = eng::ParticleSystem::create("fruit.plist");   // never null
//     burst->setPosition({512, 384});
//     burst->setDuration(0.5f);                                   // whatever the file says
//     layer->addChild(burst);                                     // emits while running
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Node.h"
#include "engine/Texture.h"

namespace eng {

class Texture;
namespace plist {
class Dict;
}

class ParticleSystem : public Node {
  public:
    static constexpr float kDurationInfinity = -1;
    static constexpr int kMaxParticlesCap = 5000;
    static constexpr float kMinLifespan = 0.01f;  // seconds
    // What one system may do in one update, whatever its file asks (a 0.01 s life at 5,000
    // particles asks for 500,000 births a second): at most kMaxBirthsPerUpdate births are
    // considered, and at most kMaxEmittedPerUpdate of them become particles. A birth whose life
    // would end within the update it is born in is never drawn, so it costs one random draw and
    // no particle; the budget goes to particles that are seen (it is spent whole while a
    // quarter of the births live to be drawn). Births past either bound are dropped, not carried
    // over: emission goes on at the file's rate, without catch-up bursts.
    static constexpr int kMaxEmittedPerUpdate = 500;
    static constexpr int kMaxBirthsPerUpdate = 4 * kMaxEmittedPerUpdate;

    enum class EmitterMode { Gravity = 0, Radius = 1 };

    // What the file says, after clamping (maxParticles 1..5000, life >= 0.01 s, colours 0..1).
    struct Config {
        int maxParticles = 1;
        float duration = kDurationInfinity;  // seconds; negative = endless
        EmitterMode mode = EmitterMode::Gravity;
        float angle = 0, angleVariance = 0;  // degrees, 0 = +x, 90 = +y
        float lifespan = kMinLifespan, lifespanVariance = 0;
        Vec2 sourcePosition;          // where the designer put it; not used for placement
        Vec2 sourcePositionVariance;  // half-size of the spawn box, px
        float startSize = 0, startSizeVariance = 0;
        float finishSize = 0, finishSizeVariance = 0;        // finishSize -1: keeps the start size
        float rotationStart = 0, rotationStartVariance = 0;  // degrees, clockwise
        float rotationEnd = 0, rotationEndVariance = 0;
        Color4F startColor, startColorVariance, finishColor, finishColorVariance;
        BlendFunc blend = BlendFunc::alphaNonPremultiplied();  // 770 / 771 unless the file says
        // Gravity mode.
        Vec2 gravity;  // px/s²
        float speed = 0, speedVariance = 0;
        float radialAcceleration = 0, radialAccelVariance = 0;  // > 0 pushes away
        float tangentialAcceleration = 0, tangentialAccelVariance = 0;
        bool rotationIsDir = false;
        // Radius mode.
        float maxRadius = 0, maxRadiusVariance = 0;
        float minRadius = 0, minRadiusVariance = 0;              // minRadius -1: the radius stays
        float rotatePerSecond = 0, rotatePerSecondVariance = 0;  // degrees/s
        // -1 shows the texture upside down; the motion is not affected.
        float yCoordFlipped = 1;
        std::string textureFileName;  // base name only
    };

    // One living particle, in the system's space (the emitter at the origin).
    struct Particle {
        Vec2 pos;
        Color4F color, deltaColor;  // per second
        float size = 0, deltaSize = 0;
        float rotation = 0, deltaRotation = 0;  // degrees, clockwise
        float life = 0;                         // seconds left
        // Gravity mode.
        Vec2 velocity;
        float radialAccel = 0, tangentialAccel = 0;
        // Radius mode.
        float angle = 0, degreesPerSecond = 0;  // angle in radians, rate in radians/s
        float radius = 0, deltaRadius = 0;
    };

    // Never null: a missing or broken file (logged once through the asset layer) gives an
    // empty system that stays inactive and draws nothing.
    static ParticleSystem* create(std::string_view plistFile);
    ParticleSystem();
    ~ParticleSystem() override;
    using Node::init;
    bool init(std::string_view plistFile);
    // Builds from an already parsed property list; `name` is used in log lines.
    bool initWithDictionary(const plist::Dict& dict, std::string_view name);
    // Particle files parsed so far in this process: each distinct text once, however many
    // systems are made from it.
    static size_t filesParsed();

    // Emission time in seconds from the last reset; -1 (any negative) emits forever. Overrides
    // the file and applies to the run in progress.
    void setDuration(float seconds) { config_.duration = seconds; }
    float getDuration() const { return config_.duration; }
    // Ends emission; living particles play out.
    void stopSystem();
    // Removes every particle and starts emitting again from elapsed 0.
    void resetSystem();
    // True while emitting.
    bool isActive() const { return active_; }
    int getParticleCount() const { return int(count_); }
    // Particles made by the last update (never more than kMaxEmittedPerUpdate).
    int getLastEmitted() const { return lastEmitted_; }
    int getTotalParticles() const { return config_.maxParticles; }
    // The factors the file names. Textures and tints are premultiplied, so quads are drawn
    // with a source factor of SRC_ALPHA turned into ONE, which gives the same picture.
    BlendFunc getBlendFunc() const { return config_.blend; }
    // Particles per second: maxParticles / particleLifespan.
    float getEmissionRate() const { return emissionRate_; }
    float getElapsed() const { return float(elapsed_); }
    EmitterMode getEmitterMode() const { return config_.mode; }
    const Config& getConfig() const { return config_; }
    // False for the empty system made from a missing or broken file.
    bool isLoaded() const { return loaded_; }
    // Null when the file names no texture; an empty texture when it names a missing one.
    const Texture* getTexture() const { return texture_; }
    std::span<const Particle> getParticles() const { return {particles_.data(), count_}; }

    void onEnter() override;
    void update(float dt) override;
    void draw(Renderer& renderer, const Affine& toWorld, uint8_t displayedOpacity) override;
    std::string_view typeName() const override { return "ParticleSystem"; }

  private:
    void readConfig(const plist::Dict& dict);
    void loadTexture(const plist::Dict& dict, std::string_view name);
    // The particle's life comes first from the generator: emitOne gets it already drawn.
    float drawLife() const;
    void emitOne(float life);

    Config config_;
    bool loaded_ = false;
    bool active_ = false;
    float emissionRate_ = 0;
    double emitCounter_ = 0;  // seconds of emission not yet turned into particles
    double elapsed_ = 0;
    std::vector<Particle> particles_;  // sized maxParticles once; the first count_ are alive
    size_t count_ = 0;
    int lastEmitted_ = 0;
    Texture* texture_ = nullptr;  // owned by the texture cache (a file's or an embedded picture)
    TextureUse shown_;            // keeps that picture while it is shown
};

}  // namespace eng
