#include "MiniGame.h"

#include <string>
#include <vector>

#include "GameGlobals.h"
#include "engine/Actions.h"

namespace {
using namespace minigame;

// The world: three backgrounds side by side (the third mirrored) in a layer that scrolls left.
struct Background {
    eng::Vec2 at;  // design, in the world layer
    bool mirrored;
};
constexpr const char* kBackground = "MiniGame_Bg.png";
constexpr std::array<Background, 3> kBackgrounds = {{
    {.at = {1024, 384}, .mirrored = false},
    {.at = {3072, 384}, .mirrored = false},
    {.at = {5120, 384}, .mirrored = true},
}};
// One lap ends at x -5120 (window units); the next starts at -50 (the first at 0).
constexpr eng::Vec2 kScrollEnd{-5120, 0};
constexpr eng::Vec2 kScrollRestart{-50, 0};

constexpr const char* kLaddu = "MiniGame_Ladu.png";
constexpr float kShrinkSeconds = 0.1f;

// The runner and its catch box (which lies behind everything, 119 left of and 41 above it).
constexpr const char* kRunner = "MiniGame_Anjuva1.png";
constexpr std::array<const char*, 2> kRunFrames = {"MiniGame_Anjuva2.png", "MiniGame_Anjuva1.png"};
constexpr float kRunFrameSeconds = 0.3f;
constexpr float kRunnerScale = 0.8f;  // absolute
constexpr float kRunnerX = 350;
constexpr const char* kCatchBox = "MiniGame_Dummy.png";
constexpr float kCatchBoxScale = 0.8f;  // times (sx, sy)
constexpr float kCatchBoxX = 231;
constexpr float kCatchBoxAbove = 41;
constexpr int kCatchBoxZ = -1;
constexpr float kHopHeight = 20;  // the arc of a hop; a drop arcs by -20

struct Button {
    const char* picture;
    eng::Vec2 at;  // design
};
constexpr Button kUp{.picture = "MiniGame_Up.png", .at = {53, 441}};
constexpr Button kDown{.picture = "MiniGame_Down.png", .at = {53, 370}};
constexpr float kPulseScale = 0.95f, kPulseSeconds = 0.1f;  // absolute scales
}  // namespace

bool MiniGame::init() {
    if (!beginActivity()) return false;
    buildWorld();
    buildRunner();
    startScrolling();
    finishActivity();
    return true;
}

void MiniGame::buildWorld() {
    world = eng::Layer::create();
    world->setPosition({0, 0});
    addChild(world, 0);
    for (size_t i = 0; i < kBackgrounds.size(); ++i) {
        eng::Sprite* bg = eng::Sprite::create(kBackground);
        bg->setPosition(at(kBackgrounds[i].at));
        bg->setScale(sx, sy);
        bg->setFlippedX(kBackgrounds[i].mirrored);
        world->addChild(bg);
        backgrounds[i] = bg;
    }
}

void MiniGame::buildRunner() {
    runner = eng::Sprite::create(kRunner);
    runner->setPosition(at({kRunnerX, kGroundY}));
    runner->setScale(kRunnerScale);
    addChild(runner, 0);

    for (size_t i = 0; i < laddus.size(); ++i) {
        eng::Sprite* laddu = eng::Sprite::create(kLaddu);
        laddu->setPosition(at(minigame::kLaddus[i]));
        laddu->setScale(sx, sy);
        world->addChild(laddu);
        laddus[i].sprite = laddu;
    }

    auto button = [this](const Button& item) {
        eng::Sprite* sprite = eng::Sprite::create(item.picture);
        sprite->setPosition(at(item.at));
        sprite->setScale(sx, sy);
        addChild(sprite, 0);
        return sprite;
    };
    up = button(kUp);
    down = button(kDown);

    catcher = eng::Sprite::create(kCatchBox);
    catcher->setPosition(at({kCatchBoxX, kGroundY + kCatchBoxAbove}));
    catcher->setScale(kCatchBoxScale * sx, kCatchBoxScale * sy);
    addChild(catcher, kCatchBoxZ);
}

void MiniGame::startScrolling() {
    world->runAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::MoveTo::create(kScrollSeconds, kScrollEnd), eng::Place::create(kScrollRestart)})));
    runner->runAction(eng::RepeatForever::create(eng::Animate::create(
        std::vector<std::string>(kRunFrames.begin(), kRunFrames.end()), kRunFrameSeconds)));
}

void MiniGame::update(float) {
    checkHit();
}

void MiniGame::checkHit() {
    eng::Rect box = catcher->getBoundingBox();
    box.origin = world->convertToNodeSpace(convertToWorldSpace(box.origin));
    for (int i = 1; i <= kLaddus; ++i) {
        if (!laddu(i)->getBoundingBox().intersectsRect(box)) continue;
        eat(i);
        return;
    }
}

// A laddu that is already eaten is still the first match while it lies in the box, but gets
// nothing new: its shrink runs on to nothing (restarting a back-in shrink from its wind-up would
// make it swell instead) and its return stays the one armed at the first catch, so catches never
// pile up actions.
void MiniGame::eat(int i) {
    Laddu& l = laddus[size_t(i - 1)];
    if (l.eaten) return;
    l.eaten = true;
    l.sprite->runAction(eng::EaseBackIn::create(eng::ScaleTo::create(kShrinkSeconds, 0)));
    l.sprite->runAction(
        eng::Sequence::create({eng::DelayTime::create(kLadduReturns), eng::ScaleTo::create(0, 1),
                               call([&l] { l.eaten = false; })}));
}

void MiniGame::onTouchesBegan(const eng::Touches& touches) {
    lastTouch = touchPoint(touches);
    if (isExitShow) return;
    if (isCoolingDown()) return;
    if (up->getBoundingBox().containsPoint(lastTouch)) {
        pulse(up);
        hopUp();
    } else if (down->getBoundingBox().containsPoint(lastTouch)) {
        pulse(down);
        dropDown();
    }
}

void MiniGame::onTouchesMoved(const eng::Touches& touches) {
    lastTouch = touchPoint(touches);
}

void MiniGame::onTouchesEnded(const eng::Touches& touches) {
    lastTouch = touchPoint(touches);
    skeleton::logTouch(kClassName, lastTouch);
}

// At the ceiling the runner is set there at once and starts sinking, with no cool-down.
void MiniGame::hopUp() {
    const float y = runner->getPositionY();
    if (y + kHop >= kCeilingY) {
        stopMovements();
        placeRunner(true);
        sinkToGround();
        return;
    }
    startCoolDown();
    stopMovements();
    jumpTo(y + kHop, kHopHeight);
}

// Near the ground the runner stands on it at once, with no cool-down.
void MiniGame::dropDown() {
    const float y = runner->getPositionY();
    if (y - kHop <= kGroundY) {
        stopMovements();
        placeRunner(false);
        return;
    }
    startCoolDown();
    stopMovements();
    jumpTo(y - kHop, -kHopHeight);
}

void MiniGame::startCoolDown() {
    backgrounds[0]->runAction(eng::DelayTime::create(kCoolDown));
}

void MiniGame::stopMovements() {
    runner->stopAction(runnerMove);
    catcher->stopAction(catcherMove);
}

void MiniGame::placeRunner(bool ceiling) {
    const float y = ceiling ? kCeilingY : kGroundY;
    runner->setPosition(at({kRunnerX, y}));
    catcher->setPosition(at({kCatchBoxX, y + kCatchBoxAbove}));
}

void MiniGame::jumpTo(float runnerY, float height) {
    runnerMove = runner->runAction(eng::Sequence::create(
        {eng::JumpTo::create(kHopSeconds, {kRunnerX * sx, runnerY}, height, 1),
         eng::MoveTo::create(kSinkSeconds, at({kRunnerX, kGroundY}))}));
    catcherMove = catcher->runAction(eng::Sequence::create(
        {eng::JumpTo::create(kHopSeconds, {kCatchBoxX * sx, runnerY + kCatchBoxAbove}, height, 1),
         eng::MoveTo::create(kSinkSeconds, at({kCatchBoxX, kGroundY + kCatchBoxAbove}))}));
}

void MiniGame::sinkToGround() {
    runnerMove = runner->runAction(eng::MoveTo::create(kSinkSeconds, at({kRunnerX, kGroundY})));
    catcherMove = catcher->runAction(
        eng::MoveTo::create(kSinkSeconds, at({kCatchBoxX, kGroundY + kCatchBoxAbove})));
}

void MiniGame::pulse(eng::Sprite* button) {
    button->runAction(eng::Sequence::create({eng::ScaleTo::create(kPulseSeconds, kPulseScale),
                                             eng::ScaleTo::create(kPulseSeconds, 1)}));
}
