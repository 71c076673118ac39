// The reward bursts of an activity: a small one when a step is done ("fruit.plist") and a large
// one when the whole activity is ("FullScreen.plist"). A transparent layer at z-order 100 of
// every activity; it takes no touches. Bursts come after a delay through one keyed timer per
// kind, so a second request of a kind that is still pending adds nothing but moves the spot.
//
//     particle->showParticle(item->getPosition(), false, 0.1f);   // event burst in 0.1 s
#pragma once

#include "SceneSkeleton.h"

class Particle : public GameLayer<Particle> {
  public:
    static constexpr std::string_view kClassName = "Particle";
    static constexpr const char* kLevelEffect = "FullScreen.plist";
    static constexpr const char* kEventEffect = "fruit.plist";

    bool init() override;

    // Stores `position` (this layer's space) and starts the level burst (`level`) or the event
    // burst after `delay` seconds.
    void showParticle(eng::Vec2 position, bool level, float delay);
    void levelCompleteParticle();
    void eventCompleteParticle();

  private:
    void startBurst(const char* plist);
    eng::Vec2 effectPosition;
};
