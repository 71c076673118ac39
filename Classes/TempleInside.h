// Level 1: the child decorates the inner hall of the temple: bell, wall background, carpet,
// curtains, the framed photo of the deity and the lamp objects, through the decoration frame's
// two strips. Two groups of candle flames burn only while the fourth lamp objects stand there.
//
//     eng::Director::get().replaceScene(TempleInside::createScene());
#pragma once

#include <array>

#include "DecorationFrame.h"
#include "engine/ParticleSystem.h"

class TempleInside : public DecorationScene<TempleInside> {
  public:
    static constexpr std::string_view kClassName = "TempleInside";
    // The sprites of the picture, in creation (and drawing) order.
    enum Target { Background, Floor, Carpet, Stairs, Bell, GodPhoto, Curtains, Objects, kTargets };
    static constexpr int kFlameCount = 24;
    static constexpr int kFlameObjects = 4;  // the lamp objects whose candles burn

    bool init() override;

    // Picks in category 6 light or put out every flame before the frame's change.
    void applyItem(int n, int k);
    eng::Sprite* targetSprite(int target) const;
    eng::ParticleSystem* flame(int i) const { return flames[size_t(i - 1)]; }  // i = 1..24

  private:
    // Children of this layer; not owned.
    std::array<eng::Sprite*, kTargets> pictures{};
    std::array<eng::ParticleSystem*, kFlameCount> flames{};
};
