// The control panel every activity lays over its content: a gear in the upper-left corner that
// unfolds home, level and more-apps buttons to its right, and a more-apps button in the
// upper-right corner. It also owns the back key inside activities: it opens the exit popup.
// In odd levels it asks the host to preload a full-screen ad one second after it is built.
//
//     settingPanel = setting_penal::create();
//     addChild(settingPanel, 100);
//     ...  // activity done:
//     settingPanel->level_btn_effect();
//     settingPanel->Setting_btn_effect_Open();
#pragma once

#include "SceneSkeleton.h"
#include "engine/Sprite.h"

class setting_penal : public GameLayer<setting_penal> {
  public:
    static constexpr std::string_view kClassName = "setting_penal";
    // A row button may react while it carries kTagActive; folded buttons carry kTagIdle.
    static constexpr int kTagActive = 10;
    static constexpr int kTagIdle = 100;
    static constexpr float kButtonScale = 0.9f;

    bool init() override;

    void Setting_btn_effect_Open();   // unfold the row (the open flag is not touched)
    void Setting_btn_effect_Close();  // fold the row
    void level_btn_effect();          // the level button pulses without end
    void Touch_true();                // clears the touch lock
    void Home_page();                 // straight to the main menu
    void Level_page();                // opens the exit popup unless it is showing
    void more_app();
    void cacheFullAds();

    void onKeyReleased(eng::KeyCode code);
    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches&) {}
    void onTouchesEnded(const eng::Touches&) {}

    // Row button i (1 gear, 2 home, 3 level, 4 more apps) and the corner more-apps button.
    eng::Sprite* rowButton(int i) const { return buttons[i - 1]; }
    eng::Sprite* cornerMoreButton() const { return cornerMore; }
    bool isOpen() const { return open; }
    bool isTouchLocked() const { return touchLock; }

  private:
    void pressPulse(eng::Sprite* button);
    eng::Vec2 rowPosition(int i, bool unfolded) const;
    void moveRow(bool unfolded);

    // Children of this layer; not owned.
    eng::Sprite* cornerMore = nullptr;
    eng::Sprite* buttons[4] = {};
    bool open = false;
    bool touchLock = true;
};
