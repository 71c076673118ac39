// The title scene: the temple front with its doors closed; half a second later the doors open,
// the lit interior with the mascot zooms forward, the five title pieces drop, jump and swing
// into place, and five seconds after that the tune plays and the pieces pulse one after another.
// The play button leads to the level map, the more-apps button to the host's page of other
// apps; the back key ends the app. Its scene carries the tag 999.
//
//     eng::Director::get().replaceScene(MainScreen::createScene(), 0.5f);
#pragma once

#include <array>
#include <cstdint>

#include "SceneSkeleton.h"
#include "engine/Sprite.h"

class MainScreen : public GameLayer<MainScreen> {
  public:
    static constexpr std::string_view kClassName = "MainScreen";
    static constexpr int kSceneTag = 999;
    static constexpr int kTitleCount = 5;
    static constexpr int kCandleCount = 20;

    // The base factory's scene, tagged kSceneTag.
    static eng::Scene* createScene();

    bool init() override;

    void doorOpen();     // the doors open and the title assembles
    void idelEffect();   // the buttons start to pulse (and first become visible)
    void titleEffect();  // the next title piece pops; calls itself again
    void EntrySound();   // the title tune
    void MoreApp();
    void redirectToLevels();

    void onKeyReleased(eng::KeyCode code);
    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches&) {}
    void onTouchesEnded(const eng::Touches&) {}

    eng::Layer* interiorLayer() const { return interior; }
    eng::Sprite* lightSprite() const { return light; }
    eng::Sprite* blinkSprite(int i) const { return blinks[i - 1]; }  // i = 1, 2
    eng::Sprite* templeFrontSprite() const { return templeFront; }
    eng::Sprite* doorSprite() const { return door; }
    eng::Sprite* bellSprite() const { return bell; }
    eng::Sprite* moreAppsButton() const { return moreApps; }
    eng::Sprite* playBackSprite() const { return playBack; }
    eng::Sprite* playButton() const { return play; }
    eng::Sprite* titleSprite(int i) const { return titles[i - 1]; }  // i = 1..5
    int titleCounter() const { return titleCount; }

  private:
    void buildContent();
    void startIdleActions();
    void pressPulse(eng::Sprite* button);
    eng::Vec2 design(eng::Vec2 p) const { return {p.x * sx, p.y * sy}; }

    // Children of this layer or of the interior layer; not owned.
    eng::Layer* interior = nullptr;
    eng::Sprite* backWall = nullptr;
    eng::Sprite* light = nullptr;
    eng::Sprite* figure = nullptr;
    eng::Sprite* hand = nullptr;
    std::array<eng::Sprite*, 2> blinks = {};
    eng::Sprite* templeFront = nullptr;
    eng::Sprite* door = nullptr;
    eng::Sprite* bell = nullptr;
    eng::Sprite* pooja = nullptr;
    eng::Sprite* moreApps = nullptr;
    eng::Sprite* playBack = nullptr;
    eng::Sprite* play = nullptr;
    std::array<eng::Sprite*, kTitleCount> titles = {};
    int32_t titleCount = 0;  // the title piece that popped last, 1..5 (0 before the first)
};
