// Level 4: the child dresses the idol (dress, garland, hand decor, hand jewel, kandoro, necklace,
// trunk design, pillow, crown or turban, the mouse's cloth) through the decoration frame's two
// strips. The idol and its mouse blink now and then; the mouse swings its tail and waves. Crown
// and turban share one place: picking one hides the other.
//
//     eng::Director::get().replaceScene(Dressup::createScene());
#pragma once

#include <array>

#include "DecorationFrame.h"
#include "engine/ParticleSystem.h"

class Dressup : public DecorationScene<Dressup> {
  public:
    static constexpr std::string_view kClassName = "Dressup";
    // The sprites of the picture, in creation order.
    enum Target {
        Background,
        HandDecor,
        Body,
        Face,
        ClosedEyes,
        Laddu,
        Hand1,
        Hand2,
        MouseTail,
        Mouse,
        MouseClosedEyes,
        MouseCloth,
        MouseHand,
        Dress,
        Kandoro,
        HandJewel,
        Necklace,
        FlowerGarland,
        Pillow,
        TrunkDesign,
        Crown,
        Turban,
        kTargets
    };
    static constexpr int kFlameCount = 8;

    bool init() override;

    eng::Sprite* targetSprite(int target) const;
    // The frame's rule; a crown hides the turban and a turban the crown.
    void applyItem(int n, int k);

    eng::ParticleSystem* flame(int i) const {
        return i >= 1 && i <= kFlameCount ? flames[size_t(i - 1)] : nullptr;
    }

  private:
    void startIdleAnimations();

    // Children of this layer; not owned.
    std::array<eng::Sprite*, kTargets> pictures{};
    std::array<eng::ParticleSystem*, kFlameCount> flames{};
};
