/*
 * Shows an animated loading picture for about five seconds and then fades to the main menu. init
 * computes the window factors, builds the sprites and starts their animations in that order,
 * because positions need the factors and animations need the sprites. The progress bar runs for a
 * fixed time and measures no actual loading; a separate timer, not the end of the bar, changes the
 * scene.
 */
#include "StartScreen.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "GameGlobals.h"
#include "LevelRoutes.h"
#include "ViewScale.h"
#include "engine/Actions.h"
#include "engine/Director.h"

namespace {
struct Placed {
    const char* picture;
    eng::Vec2 at;  // design coordinates
};

constexpr Placed kBackground{.picture = "StartScreen_BG.png", .at = {512, 384}};
constexpr Placed kTimer{.picture = "StartScreen_Timer5.png", .at = {519, 590}};
constexpr Placed kCaption{.picture = "startscreen_loading.png", .at = {512, 492}};
constexpr const char* kDot = "Startscreen_dot.png";
constexpr std::array<eng::Vec2, 3> kDotAt = {{{585, 485}, {595, 485}, {603, 485}}};
constexpr Placed kIcon{.picture = "StartScreen_Icon.png", .at = {512, 317}};
constexpr Placed kProgressBack{.picture = "StartScreen_ProgressBack.png", .at = {511, 73}};
// Measured inside the back sprite, not from the window's corner, since the bar is its child.
constexpr Placed kProgressFront{.picture = "StartScreen_ProgressFront.png", .at = {511, 1}};
constexpr int kBarZ = 3;  // inside the back sprite

constexpr const char* kTimerFrames = "StartScreen_Timer%d.png";  // 1..5
constexpr int kTimerFrameCount = 5;
constexpr float kTimerFrameSeconds = 0.3f;
constexpr float kDotPopSeconds = 0.1f;
constexpr float kDotCycleSeconds = 4.0f;  // dot i waits i s, pops, then waits 4 - i s
constexpr float kProgressSeconds = 5.0f;
// 0.1 s longer than the bar takes, so the bar can fill before the scene changes.
constexpr float kRedirectDelay = 5.1f;
constexpr float kFadeSeconds = 0.5f;
}  // namespace

bool StartScreen::init() {
    if (!Layer::init()) return false;
    writeKey(keys::kRectAds, false);
    listenKeys();
    computeFactors();

    ViewScale::addTo(this);

    buildContent();
    startAnimations();

    listenTouches();
    scheduleUpdate();
    return true;
}

void StartScreen::buildContent() {
    auto add = [this](const Placed& p) {
        auto* sprite = eng::Sprite::create(p.picture);
        sprite->setPosition(p.at.x * sx, p.at.y * sy);
        sprite->setScale(sx, sy);
        addChild(sprite, 0);
        return sprite;
    };
    background = add(kBackground);
    timer = add(kTimer);
    caption = add(kCaption);
    for (size_t i = 0; i < kDotAt.size(); ++i) {
        dots[i] = eng::Sprite::create(kDot);
        dots[i]->setPosition(kDotAt[i].x * sx, kDotAt[i].y * sy);
        // Starts invisible; the first pop comes from startAnimations.
        dots[i]->setScale(0);
        addChild(dots[i], 0);
    }
    icon = add(kIcon);
    progressBack = add(kProgressBack);

    bar = eng::ProgressTimer::create(eng::Sprite::create(kProgressFront.picture));
    bar->setType(eng::ProgressTimer::Type::Bar);
    bar->setAnchorPoint({1, 0});
    // Only the width changes, and the midpoint's x of 0 fixes the left edge, so the bar fills from
    // left to right.
    bar->setBarChangeRate({1, 0});
    bar->setMidpoint({0, 1});
    bar->setPercentage(0);
    bar->setPosition(kProgressFront.at.x * sx, kProgressFront.at.y * sy);
    bar->setScale(sx, sy);
    progressBack->addChild(bar, kBarZ);
}

void StartScreen::startAnimations() {
    std::vector<std::string> frames;
    // Picture numbers start at 1; five frames of 0.3 s make a 1.5 s loop.
    for (int i = 1; i <= kTimerFrameCount; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, kTimerFrames, i);
        frames.emplace_back(name);
    }
    timer->runAction(
        eng::RepeatForever::create(eng::Animate::create(std::move(frames), kTimerFrameSeconds)));

    // The dots appear one second apart but finish together: 1 + 0.1 + 3, 2 + 0.1 + 2 and 3 + 0.1 +
    // 1 are all 4.1 s.
    for (int i = 1; i <= 3; ++i) {
        float wait = float(i);
        dots[i - 1]->runAction(eng::RepeatForever::create(eng::Sequence::create({
            eng::DelayTime::create(wait),
            eng::ScaleTo::create(kDotPopSeconds, 1.0f),
            eng::DelayTime::create(kDotCycleSeconds - wait),
            call([this] { dotAction(); }),
        })));
    }

    bar->runAction(eng::Sequence::create(
        {eng::DelayTime::create(0), eng::ProgressTo::create(kProgressSeconds, 100)}));

    // Goes through the layer's own scheduleOnce, so it does nothing if this screen is not in the
    // running scene by then.
    scheduleOnce([this] { levelRedirect(); }, kRedirectDelay, "levelRedirect");
    routes::preloadNavigation();
}

void StartScreen::update(float) {}

void StartScreen::dotAction() {
    // Shrinks all three dots, not just the one whose sequence called. The three sequences call at
    // about the same moment, and the repeated shrinks share the target 0.
    for (eng::Sprite* dot : dots) dot->runAction(eng::ScaleTo::create(kDotPopSeconds, 0));
}

void StartScreen::levelRedirect() {
    eng::Director::get().replaceScene(routes::mainMenuScene(), kFadeSeconds);
}

// listenTouches binds all three touch handlers, so they must exist; the converted point is
// discarded and a touch changes nothing here.
void StartScreen::onTouchesBegan(const eng::Touches& touches) {
    (void)touchPoint(touches);
}
void StartScreen::onTouchesMoved(const eng::Touches& touches) {
    (void)touchPoint(touches);
}
void StartScreen::onTouchesEnded(const eng::Touches& touches) {
    (void)touchPoint(touches);
}
