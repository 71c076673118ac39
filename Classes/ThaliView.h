// Level 9: the child decorates the puja thali (flowers, back design, a white or a coloured rim,
// diva, centre design, chokha) through the decoration frame's two strips. Three colour
// categories bring in a slider that turns the hue of the thali, of the centre design or of the
// incense sticks; each keeps the hue last set for it. The back key leaves for the level map at
// once.
//
//     eng::Director::get().replaceScene(ThaliView::createScene());
#pragma once

#include <array>

#include "DecorationFrame.h"
#include "SpriteWithHue.h"
#include "engine/Slider.h"

class ThaliView : public DecorationScene<ThaliView> {
  public:
    static constexpr std::string_view kClassName = "ThaliView";
    // The sprites of the picture, in creation order (the slider comes between Background and
    // BackDesign). CenterDesign is replaced by a new sprite at every centre pick.
    enum Target {
        Background,
        BackDesign,
        Thali,
        ColorDesign,
        CenterDesign,
        WhiteDesign,
        Flower,
        Chokha,
        Diva,
        Sticks,
        kTargets
    };
    // The categories whose choice brings the slider in.
    static constexpr int kThaliColour = 2;
    static constexpr int kCentreDesign = 7;
    static constexpr int kSticksColour = 9;

    bool init() override;

    eng::Sprite* targetSprite(int target) const;
    // The item strip (not for the two pure colour categories), then the slider in or out.
    void openCategory(int n);
    // The frame's rule, with white and colour designs exclusive and a new centre sprite.
    void applyItem(int n, int k);
    // Back: pause as every activity does, and leave for the level map at once.
    void onKeyReleased(eng::KeyCode code);
    // The slider reported a value: the hue of the chosen colour category's target.
    void valueChangedCallback(eng::Slider* sender);

    eng::Slider* colourSlider() const { return slider; }
    SpriteWithHue* hueSprite(int target) const;
    float getThaliHue() const { return thaliHue; }
    float getCenterHue() const { return centerHue; }
    float getSticksHue() const { return sticksHue; }
    float getLastSliderValue() const { return lastSliderValue; }

  private:
    void replaceCenterDesign(int k);

    float thaliHue = 0, centerHue = 0, sticksHue = 0;  // radians
    float lastSliderValue = 0;

    // Children of this layer; not owned.
    std::array<eng::Sprite*, kTargets> pictures{};
    eng::Slider* slider = nullptr;
};
