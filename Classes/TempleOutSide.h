// Level 3: the child decorates the temple seen from outside (bell, sky, entrance, flag, floor,
// tower top, stickers, steps, door handle, garden, entrance road and flowers) through the
// decoration frame's two strips. Two clouds drift across the sky and a bird flaps across it
// without end; a new sky brings its own clouds and bird (changeBirdClouds).
//
//     eng::Director::get().replaceScene(TempleOutSide::createScene());
#pragma once

#include <array>

#include "DecorationFrame.h"

class TempleOutSide : public DecorationScene<TempleOutSide> {
  public:
    static constexpr std::string_view kClassName = "TempleOutSide";
    // The sprites of the picture, in creation (and drawing) order.
    enum Target {
        Sky,
        Cloud1,
        Cloud2,
        Bird,
        Bell,
        Flag,
        EntranceRoad,
        Floor,
        FloorTop,
        EntranceDecor,
        StepsBase,
        Steps,
        TempleTop,
        TempleBottom,
        EntranceFlower,
        Handle,
        Sticker,
        GardenDecor,
        kTargets
    };

    bool init() override;

    // Clouds and bird take the set of the chosen sky; the bird's flight starts again from
    // where it is.
    void changeBirdClouds();
    // Picks in the sky category also store the sky and call changeBirdClouds.
    void applyItem(int n, int k);
    eng::Sprite* targetSprite(int target) const;

    int getSky() const { return sky; }
    // The travel time (whole seconds, 10..14) cloud i (1, 2) drew when the scene was built.
    int cloudSeconds(int i) const { return cloudTime[size_t(i - 1)]; }

  private:
    void startBird(int set);

    int sky = 0;  // 1..5 once a sky is picked
    std::array<int, 2> cloudTime{};
    std::array<eng::Vec2, 2> cloudStart{}, cloudEnd{};  // window points

    // Children of this layer; not owned.
    std::array<eng::Sprite*, kTargets> pictures{};
};
