/*
 * Runs a row of four buttons that unfolds from the first one, plus a separate corner button. A
 * touch mostly just plays the sound, starts a pulse and schedules the real step, so the child sees
 * the press before anything happens. Two guards decide whether a row button answers: its tag,
 * active only while it may be pressed, and touchLock, which a timer releases. Once the exit popup
 * is up, isExitShow turns touches away altogether.
 */
#include "setting_penal.h"

#include <cstdio>

#include "ExitPopoupView.h"
#include "GameGlobals.h"
#include "HostBridge.h"
#include "LevelRoutes.h"
#include "engine/Actions.h"
#include "engine/Audio.h"
#include "engine/Director.h"

namespace {
constexpr eng::Vec2 kFolded{50, 620};
constexpr float kRowStep = 90;  // unfolded x of button i: 50 + (i - 1) * 90
constexpr eng::Vec2 kCorner{970, 620};
constexpr const char* kButtonSound = "buttons.mp3";

// Touch-lock releases and the delayed steps, in seconds.
constexpr float kLockAtStart = 1.5f;
// Outlasts both the 0.2 s pulse of the corner button and the 0.2 s wait before more_app.
constexpr float kLockAfterCorner = 0.4f;
// Outlasts the 0.5 s row move, the 0.6 s press pulse and the 0.4 s waits, so no second press falls
// into a running step.
constexpr float kLockAfterRow = 0.8f;
constexpr float kCornerMoreDelay = 0.2f;
constexpr float kRowMoreDelay = 0.4f;
constexpr float kHomeDelay = 0.2f;
constexpr float kLevelDelay = 0.4f;
constexpr float kCacheAdsDelay = 1.0f;
constexpr float kRowMoveSeconds = 0.5f;
}  // namespace

bool setting_penal::init() {
    if (!Layer::init()) return false;
    isExitShow = false;
    computeFactors();
    listenKeys();
    listenTouches();
    // Cleared on entry; Level_page sets it when the popup opens.
    writeKey(keys::kRectAds, false);
    eng::Audio::get().stopBackgroundMusic();
    if (!isLockedLevel(whichLevel))
        scheduleOnce([this] { cacheFullAds(); }, kCacheAdsDelay, "cacheFullAds");

    for (int i = 1; i <= 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Setting_%d.png", i);
        auto* button = eng::Sprite::create(name);
        button->setPosition(rowPosition(i, false));
        button->setScale(kButtonScale * sx, kButtonScale * sy);
        button->setTag(kTagIdle);
        // All four start at the same point, so the z-orders 4, 3, 2, 1 let button 1 cover the
        // others while the row is folded.
        addChild(button, 5 - i);
        buttons[i - 1] = button;
    }
    // Only the first button answers until moveRow activates the rest.
    buttons[0]->setTag(kTagActive);

    cornerMore = eng::Sprite::create("Setting_4.png");
    cornerMore->setPosition(kCorner.x * sx, kCorner.y * sy);
    cornerMore->setScale(sx, sy);
    addChild(cornerMore, 0);

    touchLock = true;
    scheduleOnce([this] { Touch_true(); }, kLockAtStart, "Touch_true");
    return true;
}

eng::Vec2 setting_penal::rowPosition(int i, bool unfolded) const {
    // Button 4 unfolds to x = 50 + 3 * 90 = 320 and folds back to 50, both before scaling.
    float x = unfolded ? kFolded.x + float(i - 1) * kRowStep : kFolded.x;
    return {x * sx, kFolded.y * sy};
}

void setting_penal::moveRow(bool unfolded) {
    // Starts at 2 because button 1 keeps its place and stays active to fold the row again.
    for (int i = 2; i <= 4; ++i) {
        buttons[i - 1]->runAction(eng::MoveTo::create(kRowMoveSeconds, rowPosition(i, unfolded)));
        // The tag changes at once although the move takes 0.5 s; touchLock covers the time in
        // between.
        buttons[i - 1]->setTag(unfolded ? kTagActive : kTagIdle);
    }
}

void setting_penal::Setting_btn_effect_Open() {
    moveRow(true);
}
void setting_penal::Setting_btn_effect_Close() {
    moveRow(false);
}

void setting_penal::level_btn_effect() {
    // Pulses without end, 0.6 s a round, until a press on button 3 calls stopAllActions.
    buttons[2]->runAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::ScaleTo::create(0.3f, 0.85f * s), eng::ScaleTo::create(0.3f, 0.9f * s)})));
}

void setting_penal::Touch_true() {
    touchLock = false;
}

// Home and the popup are delayed steps: once the child has left (the popup's yes fades the
// scene out while its timers still run), they do nothing, as every deferred step of a layer.
void setting_penal::Home_page() {
    eng::Audio::get().stopAllEffects();
    stopAllActions();
    // Drops the steps still waiting, such as a lock release, before the scene is replaced.
    unscheduleAllCallbacks();
    eng::Director::get().replaceScene(routes::mainMenuScene());
}

void setting_penal::Level_page() {
    // The back key and the delayed step of button 3 both lead here, so this keeps a second popup
    // from opening over the first.
    if (isExitShow) return;
    auto* popup = ExitPopoupView::create();
    if (!popup) return;
    addChild(popup, 100);
    // Set only once the popup exists; if creating it fails, touches still work and a later try can
    // succeed.
    isExitShow = true;
    writeKey(keys::kRectAds, true);
}

void setting_penal::more_app() {
    host::showMore();
}
void setting_penal::cacheFullAds() {
    host::cacheInterstitial();
}

void setting_penal::onKeyReleased(eng::KeyCode code) {
    if (code == eng::KeyCode::Back) Level_page();
}

void setting_penal::pressPulse(eng::Sprite* button) {
    // Button 4 shrinks and grows by s on both axes, the others by sx and sy. The pulse goes down
    // to 0.85 and ends at 0.9 of that factor.
    bool more = button == buttons[3];
    float downX = 0.85f * (more ? s : sx), downY = 0.85f * (more ? s : sy);
    float upX = 0.9f * (more ? s : sx), upY = 0.9f * (more ? s : sy);
    button->runAction(eng::Sequence::create(
        {eng::ScaleTo::create(0.3f, downX, downY), eng::ScaleTo::create(0.3f, upX, upY)}));
}

void setting_penal::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow) return;
    eng::Vec2 p = touchPoint(touches);

    if (cornerMore->getBoundingBox().containsPoint(p)) {
        eng::Audio::get().playEffect(kButtonSound);
        // Also makes the loop below skip every row button, so one touch cannot set off both.
        touchLock = true;
        scheduleOnce([this] { Touch_true(); }, kLockAfterCorner, "Touch_true");
        scheduleOnce([this] { more_app(); }, kCornerMoreDelay, "more_app");
        cornerMore->runAction(eng::Sequence::create(
            {eng::ScaleTo::create(0.1f, 0.85f * s), eng::ScaleTo::create(0.1f, 0.9f * s)}));
    }

    for (int i = 1; i <= 4; ++i) {
        eng::Sprite* button = buttons[i - 1];
        if (touchLock || button->getTag() != kTagActive) continue;
        if (!button->getBoundingBox().containsPoint(p)) continue;
        eng::Audio::get().playEffect(kButtonSound);
        switch (i) {
            case 1: {
                // The first press finds open false and unfolds the row, the next one folds it.
                bool unfolding = !open;
                open = unfolding;
                touchLock = true;
                scheduleOnce([this] { Touch_true(); }, kLockAfterRow, "Touch_true");
                if (unfolding)
                    scheduleOnce([this] { Setting_btn_effect_Open(); }, 0,
                                 "Setting_btn_effect_Open");
                else
                    scheduleOnce([this] { Setting_btn_effect_Close(); }, 0,
                                 "Setting_btn_effect_Close");
                pressPulse(button);
                // Both angles are whole turns, so the button ends upright. Rotation and scale are
                // separate properties and can run side by side.
                button->runAction(eng::RotateTo::create(0.3f, unfolding ? 720.0f : -720.0f));
                break;
            }
            case 2:
                scheduleOnce([this] { Home_page(); }, kHomeDelay, "Home_page");
                pressPulse(button);
                break;
            case 3:
                touchLock = true;
                button->setScale(kButtonScale * s);
                // Ends an endless pulse from level_btn_effect, which would otherwise fight the
                // press pulse over the scale.
                button->stopAllActions();
                scheduleOnce([this] { Touch_true(); }, kLockAfterRow, "Touch_true");
                // Fires after 0.4 s, while the 0.8 s lock still holds; from then on isExitShow
                // keeps touches out.
                scheduleOnce([this] { Level_page(); }, kLevelDelay, "Level_page");
                pressPulse(button);
                break;
            case 4:
                touchLock = true;
                scheduleOnce([this] { Touch_true(); }, kLockAfterRow, "Touch_true");
                scheduleOnce([this] { more_app(); }, kRowMoreDelay, "more_app");
                pressPulse(button);
                break;
        }
        // The first button hit takes the touch, so overlapping buttons never act together.
        return;
    }
}
