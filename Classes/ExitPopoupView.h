// The full-screen question whether to leave the activity: yes (to the level map), no (close and
// stay) and more (the host's page of other apps). Only the settings panel creates it, adds it to
// itself at z-order 100 and raises isExitShow; the popup answers when the finger is lifted.
//
//     auto* popup = ExitPopoupView::create();
//     panel->addChild(popup, 100);
#pragma once

#include "SceneSkeleton.h"
#include "engine/Sprite.h"

class ExitPopoupView : public GameLayer<ExitPopoupView> {
  public:
    static constexpr std::string_view kClassName = "ExitPopoupView";

    bool init() override;

    void more_app();

    void onKeyReleased(eng::KeyCode code);
    void onTouchesEnded(const eng::Touches& touches);

    eng::Sprite* yesButton() const { return yes; }
    eng::Sprite* noButton() const { return no; }
    eng::Sprite* moreButton() const { return more; }

  private:
    void pressPulse(eng::Sprite* button);
    void answerNo();

    // Children of the content layer; not owned.
    eng::Layer* content = nullptr;
    eng::Sprite* yes = nullptr;
    eng::Sprite* no = nullptr;
    eng::Sprite* more = nullptr;
};
