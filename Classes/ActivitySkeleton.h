// What the ten activity scenes share: the standard children (settings panel, reward bursts and
// banner room, each at z-order 100), the order in which building adds them, and the back key.
//
//     bool LadduView::init() {
//         if (!beginActivity()) return false;   // steps up to the ViewScale layer
//         ...content...
//         finishActivity();                     // touch listener, update, TouchOn
//         return true;
//     }
//
// The back key stops every sound effect and holds the per-frame update and the timers the scene
// has pending, with the time they have left; the settings panel opens the exit popup on the same
// key. Timers the scene arms under the popup run as usual. Answering "no" there hands the held
// time back (ExitPopoupView), so the activity goes on where it stopped.
#pragma once

#include "GameGlobals.h"
#include "Particle.h"
#include "SceneSkeleton.h"
#include "ViewScale.h"
#include "engine/Audio.h"
#include "setting_penal.h"

template <typename T>
class ActivityLayer : public GameLayer<T> {
  public:
    void onKeyReleased(eng::KeyCode code) {
        if (code == eng::KeyCode::Back) pauseForExitPopup();
    }

    setting_penal* getSettingPanel() const { return settingPanel; }
    Particle* getParticle() const { return particle; }

  protected:
    // Layer initialisation, "rectads" false, the key listener, the factors, then the settings
    // panel, the Particle layer and the ViewScale layer pointed at this scene.
    bool beginActivity() {
        if (!eng::Layer::init()) return false;
        writeKey(keys::kRectAds, false);
        this->listenKeys();
        this->computeFactors();
        settingPanel = setting_penal::create();
        this->addChild(settingPanel, 100);
        particle = Particle::create();
        this->addChild(particle, 100);
        ViewScale::addTo(this);
        return true;
    }
    // The touch listener, the per-frame update and TouchOn: the last steps of building.
    void finishActivity() {
        this->listenTouches();
        this->scheduleUpdate();
        this->TouchOn();
    }
    void pauseForExitPopup() {
        eng::Audio::get().stopAllEffects();
        skeleton::holdPending(this);
    }

    // Children of this layer; not owned.
    setting_penal* settingPanel = nullptr;
    Particle* particle = nullptr;
};
