/*
 * Lays out the exit question and turns a lifted finger into one of three actions. init() puts the
 * background, title and buttons on one content layer, and onTouchesEnded() tests the point against
 * the buttons in that layer's space. Yes and no work only while isExitShow is true and lower it
 * first, so a second answer is ignored; more does not look at the flag.
 */
#include "ExitPopoupView.h"

#include "GameGlobals.h"
#include "HostBridge.h"
#include "LevelRoutes.h"
#include "engine/Actions.h"
#include "engine/Audio.h"
#include "engine/Director.h"

namespace {
constexpr float kButtonScaleX = 0.8f, kButtonScaleY = 0.85f;
constexpr float kMoreDelay = 1.0f;
constexpr float kLeaveFade = 0.3f;
}  // namespace

bool ExitPopoupView::init() {
    if (!Layer::init()) return false;
    listenKeys();
    computeFactors();
    listenTouchEnds();

    content = eng::Layer::create();
    addChild(content, 10);

    auto add = [this](const char* picture, eng::Vec2 at, float scaleX, float scaleY) {
        auto* sprite = eng::Sprite::create(picture);
        sprite->setPosition(at);
        sprite->setScale(scaleX, scaleY);
        content->addChild(sprite, 0);
        return sprite;
    };
    add("loading_LandScape_background.png", {winSize.width / 2, winSize.height / 2}, sx, sy);
    add("exit_title_3_2.png", {511 * sx, 67 * sy}, 1, 1);
    no = add("exit_no.png", {906 * sx, 394 * sy}, kButtonScaleX, kButtonScaleY);
    // The no button is the middle of the column; more and yes sit 150 units to either side of it,
    // an offset that is not multiplied by sy.
    more = add("exit_more.png", {906 * sx, 394 * sy - 150}, kButtonScaleX, kButtonScaleY);
    yes = add("exit_yes.png", {906 * sx, 394 * sy + 150}, kButtonScaleX, kButtonScaleY);

    scheduleUpdate();
    TouchOn();
    return true;
}

void ExitPopoupView::more_app() {
    host::showMore();
}

void ExitPopoupView::onKeyReleased(eng::KeyCode code) {
    if (code != eng::KeyCode::Back) return;
    eng::Audio::get().stopAllEffects();
    unscheduleUpdate();
}

// Shrinks the button by 0.1 and brings it back, 0.1 s each way: a scale of 0.8 goes to 0.7 and
// returns to 0.8.
void ExitPopoupView::pressPulse(eng::Sprite* button) {
    float scale = button->getScaleX();
    button->runAction(
        eng::Sequence::create({eng::ScaleTo::create(0.1f, scale - 0.1f),
                               eng::EaseBackOut::create(eng::ScaleTo::create(0.1f, scale))}));
}

// An empty touch list is treated as a touch at the origin.
void ExitPopoupView::onTouchesEnded(const eng::Touches& touches) {
    eng::Vec2 p =
        content->convertToNodeSpace(touches.empty() ? eng::Vec2{} : touches.front().getLocation());
    if (more->getBoundingBox().containsPoint(p)) {
        pressPulse(more);
        scheduleOnce([this] { more_app(); }, kMoreDelay, "more_app");
    } else if (yes->getBoundingBox().containsPoint(p) && isExitShow) {
        // The flag drops before the 0.3 s fade begins, so taps during the fade cannot start a
        // second scene change.
        isExitShow = false;
        pressPulse(yes);
        eng::Director::get().replaceScene(routes::levelMapScene(), kLeaveFade);
    } else if (no->getBoundingBox().containsPoint(p) && isExitShow) {
        answerNo();
    }
}

// The child stays: the popup goes at once (its pulse is never seen), and the activity gets back
// the time its timers and update had left when the back key held them.
void ExitPopoupView::answerNo() {
    isExitShow = false;
    pressPulse(no);
    writeKey(keys::kRectAds, false);
    skeleton::releaseHeld(this);
    // Stays last: the parent may hold the last reference, so no member may be used after this.
    removeFromParent();
}
