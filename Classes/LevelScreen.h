// The level map: a landscape about three screens wide that the child drags sideways, with ten
// small animated scenes, one per activity, each under a title plate. Tapping a plate or its
// scene chooses that level; even levels stay locked behind a rewarded video until the host
// grants it (then all five open for the rest of the run). Arriving from the main menu, the map
// first glides for 5 s from its far end back to its start.
//
//     isFromMainScreen = true;
//     eng::Director::get().replaceScene(LevelScreen::createScene(), 0.5f);
#pragma once

#include <array>

#include "SceneSkeleton.h"
#include "engine/ParticleSystem.h"
#include "engine/Sprite.h"

class LevelScreen : public GameLayer<LevelScreen> {
  public:
    static constexpr std::string_view kClassName = "LevelScreen";
    static constexpr int kLevels = 10;
    static constexpr int kMaxParts = 7;         // level 8 has the most scene sprites
    static constexpr float kMapFarEnd = -1930;  // design x of the map at its far end

    bool init() override;
    // Polls the host's reward key; stops itself once the reward is seen.
    void update(float dt) override;

    void ShowPop(bool show);  // opens (scale 1) or closes (scale 0) the video popup in 0.2 s
    void CreateWatchVidPop();
    void showParticles();
    void showFullAds();  // a full-screen ad on the way into an odd level
    void showVideoAd();
    void redirToLvls();
    void MoreApp();
    void redirToMain();

    void onKeyReleased(eng::KeyCode code);
    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches& touches);
    void onTouchesEnded(const eng::Touches& touches);

    eng::Layer* mapLayer() const { return map; }
    eng::Layer* popupLayer() const { return popup; }
    eng::Sprite* homeButton() const { return home; }
    eng::Sprite* moreButton() const { return more; }
    eng::Sprite* watchButton() const { return watch; }
    eng::Sprite* cancelButton() const { return cancel; }
    eng::ParticleSystem* flowerBurst() const { return flowers; }
    eng::Sprite* titlePlate(int level) const { return titles[size_t(level)]; }
    // Part `part` (from 1) of level `level`'s scene; null where the scene has no such part.
    eng::Sprite* scenePart(int level, int part) const {
        return parts[size_t(level)][size_t(part - 1)];
    }
    // The lock of an even level; null for odd levels.
    eng::Sprite* lock(int level) const { return locks[size_t(level)]; }

  private:
    void buildButtons();
    void buildLandscape();
    void buildLevelScenes();
    void buildTitlesAndLocks();
    void buildFlowers();
    void pressButton(eng::Sprite* button, void (LevelScreen::*action)(), std::string key);
    void pressPopupButton(eng::Sprite* button);
    // The level a tap at `p` (map space) chooses, 0 for none; a later hit overrides an earlier.
    int levelAt(eng::Vec2 p) const;
    void chooseLevel(int level);

    eng::Vec2 touchStart;    // scene-layer space
    eng::Vec2 lastEndInMap;  // map space
    eng::Vec2 lastEnd;       // scene-layer space

    // Children of this layer (or of the map or popup layer); not owned.
    eng::Layer* map = nullptr;
    eng::Layer* popup = nullptr;
    eng::Sprite* home = nullptr;
    eng::Sprite* more = nullptr;
    eng::Sprite* watch = nullptr;
    eng::Sprite* cancel = nullptr;
    eng::ParticleSystem* flowers = nullptr;
    std::array<eng::Sprite*, kLevels + 1> titles{};
    std::array<eng::Sprite*, kLevels + 1> locks{};
    std::array<std::array<eng::Sprite*, kMaxParts>, kLevels + 1> parts{};
};
