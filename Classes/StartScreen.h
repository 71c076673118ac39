// The splash that opens the game: the icon, an animated timer picture, a loading caption whose
// three dots pop up one by one, and a progress bar that fills in 5 s. It takes no input; 5.1 s
// after it is built it fades to the main menu in 0.5 s.
//
//     eng::Director::get().runWithScene(StartScreen::createScene());
#pragma once

#include "SceneSkeleton.h"
#include "engine/ProgressTimer.h"
#include "engine/Sprite.h"

class StartScreen : public GameLayer<StartScreen> {
  public:
    static constexpr std::string_view kClassName = "StartScreen";

    bool init() override;
    void update(float dt) override;  // started while building; does nothing

    void dotAction();      // the three dots shrink away together
    void levelRedirect();  // fade to the main menu

    void onKeyReleased(eng::KeyCode) {}  // the splash cannot be left
    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches& touches);
    void onTouchesEnded(const eng::Touches& touches);

    eng::Sprite* timerSprite() const { return timer; }
    eng::Sprite* dotSprite(int i) const { return dots[i - 1]; }  // i = 1, 2, 3
    eng::ProgressTimer* progressBar() const { return bar; }

  private:
    void buildContent();
    void startAnimations();

    // Children of this layer (the bar a child of the back sprite); not owned.
    eng::Sprite* background = nullptr;
    eng::Sprite* timer = nullptr;
    eng::Sprite* caption = nullptr;
    eng::Sprite* dots[3] = {};
    eng::Sprite* icon = nullptr;
    eng::Sprite* progressBack = nullptr;
    eng::ProgressTimer* bar = nullptr;
};
