/*
 * Arms a delayed timer for one of two reward effects and, when it fires, adds a half-second
 * particle emitter at the last stored position.
 */
#include "Particle.h"

#include "engine/ParticleSystem.h"

bool Particle::init() {
    if (!Layer::init()) return false;
    computeFactors();
    return true;
}

void Particle::showParticle(eng::Vec2 position, bool level, float delay) {
    // Both kinds read this one field when they fire, so the latest request places every burst
    // still pending.
    effectPosition = position;
    if (level)
        scheduleOnce([this] { levelCompleteParticle(); }, delay, "levelCompleteParticle");
    else
        scheduleOnce([this] { eventCompleteParticle(); }, delay, "eventCompleteParticle");
}

void Particle::levelCompleteParticle() {
    startBurst(kLevelEffect);
}
void Particle::eventCompleteParticle() {
    startBurst(kEventEffect);
}

void Particle::startBurst(const char* plist) {
    auto* burst = eng::ParticleSystem::create(plist);
    if (!burst) return;
    burst->setPosition(effectPosition);
    burst->setDuration(0.5f);
    addChild(burst, 0);
}
