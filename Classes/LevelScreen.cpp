/*
 * Shows a sideways-scrolling map of ten levels and turns touches into a scroll, a button press, a
 * popup answer or a level choice. init measures the scale factors first, because the builders that
 * follow place the tables' design units with them. A tap is moved into map space, matched to a
 * level and stored in whichLevel; an open level then arms an advert and a scene change as short
 * timers, while a locked one opens the video popup. A per-frame poll waits for the reward and
 * hides the locks. The popup's scale doubles as its open or closed state.
 */
#include "LevelScreen.h"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "GameGlobals.h"
#include "HostBridge.h"
#include "LevelRoutes.h"
#include "ViewScale.h"
#include "engine/Actions.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"

namespace {

// --- Layout (design units; map space unless marked "scene") --------------------------------------

struct Picture {
    std::string_view picture;
    eng::Vec2 at;
    int z = 0;
    bool hidden = false;
};

// The sprites of each level's scene, in part order (part 1 first).
constexpr Picture kLevel1[] = {{.picture = "Lvl1_1.png", .at = {186, 431}, .z = 1},
                               {.picture = "Lvl1_2.png", .at = {239, 536}}};
constexpr Picture kLevel2[] = {{.picture = "Lvl2_1.png", .at = {502, 350}, .z = 1},
                               {.picture = "Lvl2_2.png", .at = {549, 481}}};
// One-part levels such as this one and level 7 are in no sweep; levelAt tests their single plate
// directly.
constexpr Picture kLevel3[] = {{.picture = "Lvl3.png", .at = {875, 511}}};
constexpr Picture kLevel4[] = {{.picture = "Lvl4_1.png", .at = {1172, 339}, .z = 1},
                               {.picture = "Lvl4_2.png", .at = {1213, 463}}};
constexpr Picture kLevel5[] = {{.picture = "Lvl5_1.png", .at = {1491, 494}, .z = 1},
                               {.picture = "Lvl5_2.png", .at = {1520, 624}}};
constexpr Picture kLevel6[] = {{.picture = "Lvl6_1.png", .at = {1774, 253}},
                               {.picture = "Lvl6_2.png", .at = {1775, 262}},
                               {.picture = "Lvl6_3.png", .at = {1842, 384}},
                               {.picture = "Lvl6_4.png", .at = {1616, 123}},
                               {.picture = "Lvl6_5.png", .at = {1617, 127}}};
constexpr Picture kLevel7[] = {{.picture = "Lvl7_1.png", .at = {2079, 467}}};
constexpr Picture kLevel8[] = {
    {.picture = "Lvl8_1.png", .at = {2219, 293}}, {.picture = "Lvl8_2.png", .at = {2223, 310}},
    {.picture = "Lvl8_3.png", .at = {2436, 105}}, {.picture = "Lvl8_4.png", .at = {2071, 211}},
    {.picture = "Lvl8_5.png", .at = {2363, 207}}, {.picture = "Lvl8_6.png", .at = {2073, 264}},
    {.picture = "Lvl8_7.png", .at = {2354, 257}}};
constexpr Picture kLevel9[] = {{.picture = "Lvl9_1.png", .at = {2524, 556}},
                               {.picture = "Lvl9_2.png", .at = {2523, 559}}};
// Part 5 starts hidden but still belongs to the tap area, since hits looks at the box and not at
// visibility.
constexpr Picture kLevel10[] = {{.picture = "Lvl10_1.png", .at = {2752, 287}},
                                {.picture = "Lvl10_2.png", .at = {2757, 318}},
                                {.picture = "Lvl10_3.png", .at = {2845, 141}},
                                {.picture = "Lvl10_4.png", .at = {2830, 139}, .z = 4},
                                {.picture = "Lvl10_5.png", .at = {2765, 192}, .hidden = true}};
// Slot 0 is empty so that a level number indexes the table directly. The position inside a row
// plus one is the part number that kPartLoops and kPartSweeps use, so reordering a row redirects
// their animations and tap tests.
constexpr std::span<const Picture> kLevelScenes[LevelScreen::kLevels + 1] = {
    {}, kLevel1, kLevel2, kLevel3, kLevel4, kLevel5, kLevel6, kLevel7, kLevel8, kLevel9, kLevel10,
};

// A frame loop on one scene part, forever. With rounds > 1 each round is a zero delay followed
// by the frames played `rounds` times.
struct PartLoop {
    int level;
    int part;
    // Five slots are just enough for the longest loop, part 2 of level 8. The empty ones are
    // dropped before the animation is made, so shorter loops do not try to show a picture without
    // a name.
    std::array<std::string_view, 5> frames;  // unused slots stay empty
    float delay;
    int rounds = 1;
};

constexpr PartLoop kPartLoops[] = {
    {.level = 1, .part = 2, .frames = {"Lvl1_22.png", "Lvl1_2.png"}, .delay = 0.4f},
    {.level = 2, .part = 2, .frames = {"Lvl2_22.png", "Lvl2_2.png"}, .delay = 0.35f},
    {.level = 4, .part = 2, .frames = {"Lvl4_22.png", "Lvl4_2.png"}, .delay = 0.38f},
    {.level = 5, .part = 2, .frames = {"Lvl5_22.png", "Lvl5_2.png"}, .delay = 0.35f},
    {.level = 6, .part = 5, .frames = {"Lvl6_5.png", "Lvl6_52.png"}, .delay = 0.5f},
    {.level = 7, .part = 1, .frames = {"Lvl7_12.png", "Lvl7_1.png"}, .delay = 0.48f},
    {.level = 8,
     .part = 2,
     .frames = {"Lvl8_2.png", "Lvl8_22.png", "Lvl8_23.png", "Lvl8_24.png", "Lvl8_25.png"},
     .delay = 0.4f},
    {.level = 8, .part = 3, .frames = {"Lvl8_3.png", "Lvl8_32.png"}, .delay = 0.48f},
    {.level = 10, .part = 2, .frames = {"Lvl10_2.png", "Lvl10_22.png"}, .delay = 0.48f},
    {.level = 10, .part = 4, .frames = {"Lvl10_4.png", "Lvl10_42.png"}, .delay = 0.4f, .rounds = 2},
};

// Indexed by level like kLevelScenes, with slot 0 unused.
constexpr eng::Vec2 kTitleAt[LevelScreen::kLevels + 1] = {
    {},          {135, 199},  {507, 127},  {836, 332},  {1177, 132}, {1500, 286},
    {1946, 115}, {1961, 482}, {2246, 173}, {2358, 481}, {2718, 127},
};
constexpr int kTitleZ = 3;

struct LockDef {
    int level;
    eng::Vec2 at;
};
// Only the even levels have a lock sprite; for the odd ones the entry in locks stays null, which
// update and chooseLevel both check.
constexpr LockDef kLocks[] = {
    {2, {494, 349}}, {4, {1165, 347}}, {6, {1775, 252}}, {8, {2215, 302}}, {10, {2756, 302}},
};
constexpr int kLockZ = 2;

constexpr eng::Vec2 kBg1At{1024, 384};
constexpr float kBg2X = 458.5f;  // x = 458.5 * sx + 2048
constexpr float kBg2Offset = 2048;
constexpr eng::Vec2 kTreesAt{1114, 166};
constexpr eng::Vec2 kBirdStart{69, 730};
// Both ends lie outside the design width of the view at the map's left edge: the bird covers 3300
// units in 15 s, about 220 a second, and then jumps back to -100.
constexpr eng::Vec2 kBirdFrom{-100, 730};
constexpr eng::Vec2 kBirdTo{3200, 730};
constexpr float kBirdFlight = 15;
constexpr float kBirdFlap = 0.2f;
constexpr int kForegroundZ = 2;  // bird and trees

constexpr eng::Vec2 kHomeAt{64, 620};   // scene
constexpr eng::Vec2 kMoreAt{954, 620};  // scene
constexpr int kButtonZ = 1;

constexpr const char* kFlowerFile = "flowersFalling (3).plist";
constexpr float kParked = 1.2345679e10f;  // far off screen until the first burst
constexpr float kBurstSeconds = 0.5f;
constexpr int kFlowerZ = 100;

// The video popup, in its own space.
constexpr int kPopupZ = 99;
constexpr eng::Vec2 kPopupCentre{512, 384};
constexpr eng::Vec2 kWatchAt{645, 294};
constexpr eng::Vec2 kCancelAt{395, 294};
constexpr float kPopupButtonScaleX = 0.7f, kPopupButtonScaleY = 0.6f;
// Besides the buttons' own boxes, these areas of the popup answer too.
constexpr eng::Rect kWatchArea{{523, 247}, {240, 75}};
// Spans x 276 to 516, while the watch area starts at 523, so the two areas leave a gap of 7 units
// and cannot both claim a touch.
constexpr eng::Rect kCancelArea{{276, 247}, {240, 75}};

// --- Timings (seconds) and sounds ----------------------------------------------------------------

constexpr float kFlyOver = 5;
constexpr float kPopupScaling = 0.2f;
// Shorter than the button's bounce of 0.3 + 0.3 s, so the action starts while the button is still
// growing back.
constexpr float kButtonDelay = 0.4f;  // home and more-apps actions after the press
// Must stay below kRouteDelay: the advert is asked for at 0.3 s, while this screen still runs, and
// the scene is replaced at 0.4 s.
constexpr float kFullAdsDelay = 0.3f;
constexpr float kRouteDelay = 0.4f;
constexpr float kFade = 0.5f;
// Compared with the straight line between the first and last point of the touch, not with the
// path. A distance of 34.9 is a tap, 35 is not.
constexpr float kTapSlop = 35;  // a touch that moved this far or more is a drag, not a tap
// Button bounces: for the first time down to the low scale, then back up to the high one.
constexpr float kBounceDown = 0.3f, kBounceUp = 0.3f, kBounceLow = 0.8f, kBounceHigh = 1.0f;
constexpr float kPopBounceDown = 0.2f, kPopBounceUp = 0.3f;
constexpr float kPopBounceLow = 0.5f, kPopBounceHigh = 0.6f;

constexpr const char* kButtonSound = "buttons.mp3";
constexpr const char* kPopupSound = "Button_Click.mp3";
constexpr const char* kSuccessSound = "success_particle_1.mp3";

// Scene parts tested after the plates, loop by loop: in each loop part 1 of every level named,
// then part 2, and so on; the first hit ends the loop.
struct PartSweep {
    int parts;
    std::array<int, 5> levels;  // 0 ends the list
};
// Later sweeps override earlier ones. The first row fills its five slots and so has no closing 0;
// the loop over the array ends it instead.
constexpr PartSweep kPartSweeps[] = {
    {.parts = 2, .levels = {1, 2, 4, 5, 9}},
    {.parts = 5, .levels = {6, 10}},
    {.parts = 7, .levels = {8}},
};

// The format must hold exactly one int conversion: "Lvl%d_Title.png" with 10 gives
// "Lvl10_Title.png". A result longer than 47 characters would be cut, not overflow the buffer.
std::string numbered(const char* format, int n) {
    char name[48];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// The point must be in the space of the node's parent: scene space for home and more, popup space
// for watch and cancel, map space for titles and level parts. A null node counts as a miss.
bool hits(const eng::Node* node, eng::Vec2 p) {
    return node && node->getBoundingBox().containsPoint(p);
}

}  // namespace

bool LevelScreen::init() {
    if (!Layer::init()) return false;
    writeKey(keys::kRectAds, false);
    eng::Audio::get().stopAllEffects();
    eng::Audio::get().stopBackgroundMusic();
    listenKeys();

    host::cacheInterstitial();

    ViewScale::addTo(this);
    // Both touch handlers that choose something return early while this is true, so a value left
    // over from before would leave the map deaf to taps.
    isExitShow = false;

    computeFactors();

    map = eng::Layer::create();
    addChild(map);
    // Coming from the main menu, the map glides from its far end to the start. The flag is used up
    // here, so the next visit that does not set it again takes the other branch and resumes at the
    // last saved scroll position.
    if (isFromMainScreen) {
        isFromMainScreen = false;
        map->setPosition(kMapFarEnd * sx, 0);
        map->runAction(eng::MoveTo::create(kFlyOver, {0, 0}));
    } else {
        map->setPosition(lvlPosX, 0);
    }

    buildButtons();
    buildLandscape();
    buildLevelScenes();
    buildTitlesAndLocks();
    buildFlowers();
    // The popup has to exist before touches are listened to, because the handlers read its scale
    // without a null check.
    CreateWatchVidPop();

    listenTouches();
    scheduleUpdate();
    TouchOn();
    return true;
}

// --- Building ------------------------------------------------------------------------------------

void LevelScreen::buildButtons() {
    // These are children of the layer and not of the map, so they stay in place while the map
    // scrolls.
    auto add = [this](const char* picture, eng::Vec2 at) {
        auto* button = eng::Sprite::create(picture);
        button->setPosition(at.x * sx, at.y * sy);
        button->setScale(sx, sy);
        addChild(button, kButtonZ);
        return button;
    };
    home = add("Setting_2.png", kHomeAt);
    more = add("Setting_4.png", kMoreAt);
}

void LevelScreen::buildLandscape() {
    // Takes a position that is already scaled, unlike the helper of buildButtons, because the
    // second background adds an unscaled offset to its x.
    auto add = [this](std::string_view picture, eng::Vec2 at, int z) {
        auto* sprite = eng::Sprite::create(picture);
        sprite->setPosition(at);
        sprite->setScale(sx, sy);
        map->addChild(sprite, z);
        return sprite;
    };
    add("LevelScreen_Bg1.png", {kBg1At.x * sx, kBg1At.y * sy}, 0);
    add("LevelScreen_Bg2.png", {kBg2X * sx + kBg2Offset, kBg1At.y * sy}, 0);

    auto* bird = add("LvlBird1.png", {kBirdStart.x * sx, kBirdStart.y * sy}, kForegroundZ);
    // Flapping and flying are two separate endless actions on one sprite. The flight begins with a
    // Place, so each pass restarts from the left instead of flying back.
    bird->runAction(eng::RepeatForever::create(
        eng::Animate::create({"LvlBird1.png", "LvlBird2.png"}, kBirdFlap)));
    bird->runAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::Place::create({kBirdFrom.x * sx, kBirdFrom.y * sy}),
         eng::MoveTo::create(kBirdFlight, {kBirdTo.x * sx, kBirdTo.y * sy})})));

    add("LS_Trees.png", {kTreesAt.x * sx, kTreesAt.y * sy}, kForegroundZ);
}

void LevelScreen::buildLevelScenes() {
    for (int level = 1; level <= kLevels; ++level) {
        const auto& scene = kLevelScenes[level];
        for (size_t i = 0; i < scene.size(); ++i) {
            const Picture& part = scene[i];
            auto* sprite = eng::Sprite::create(part.picture);
            sprite->setPosition(part.at.x * sx, part.at.y * sy);
            sprite->setScale(sx, sy);
            sprite->setVisible(!part.hidden);
            map->addChild(sprite, part.z);
            // The index is not checked here, so the longest row, level 8 with seven parts, has to
            // fit the second dimension of parts.
            parts[size_t(level)][i] = sprite;
        }
    }
    // Runs after the loop above because scenePart looks up the sprites stored there; an entry that
    // names no sprite is skipped.
    for (const PartLoop& loop : kPartLoops) {
        eng::Sprite* sprite = scenePart(loop.level, loop.part);
        if (!sprite) continue;
        std::vector<std::string> frames;
        for (std::string_view frame : loop.frames)
            if (!frame.empty()) frames.emplace_back(frame);
        eng::Action* round = eng::Animate::create(std::move(frames), loop.delay);
        if (loop.rounds > 1)
            round = eng::Sequence::create(
                {eng::DelayTime::create(0), eng::Repeat::create(round, loop.rounds)});
        sprite->runAction(eng::RepeatForever::create(round));
    }
}

void LevelScreen::buildTitlesAndLocks() {
    for (int level = 1; level <= kLevels; ++level) {
        auto* title = eng::Sprite::create(numbered("Lvl%d_Title.png", level));
        title->setPosition(kTitleAt[level].x * sx, kTitleAt[level].y * sy);
        title->setScale(sx, sy);
        map->addChild(title, kTitleZ);
        titles[size_t(level)] = title;
    }
    for (const LockDef& def : kLocks) {
        auto* lockSprite = eng::Sprite::create(numbered("Lvl%d_Lock.png", def.level));
        lockSprite->setPosition(def.at.x * sx, def.at.y * sy);
        lockSprite->setScale(sx, sy);
        // The lock sprite is created even for a level already unlocked, only hidden. Its
        // visibility is what chooseLevel reads to decide whether the level is still closed.
        lockSprite->setVisible(!isAdSeen[def.level]);
        map->addChild(lockSprite, kLockZ);
        locks[size_t(def.level)] = lockSprite;
    }
}

void LevelScreen::buildFlowers() {
    flowers = eng::ParticleSystem::create(kFlowerFile);
    // One particle system serves all bursts. It waits stopped and parked until showParticles moves
    // it to the touch and restarts it.
    flowers->stopSystem();
    flowers->setDuration(eng::ParticleSystem::kDurationInfinity);
    flowers->setPosition(kParked, kParked);
    addChild(flowers, kFlowerZ);
}

void LevelScreen::CreateWatchVidPop() {
    popup = eng::Layer::create();
    // Scale 0 means closed, and taps on the map are accepted only at this value.
    popup->setScale(0);
    auto add = [this](const char* picture, eng::Vec2 at, float scaleX, float scaleY) {
        auto* sprite = eng::Sprite::create(picture);
        sprite->setPosition(at.x * sx, at.y * sy);
        sprite->setScale(scaleX, scaleY);
        popup->addChild(sprite);
        return sprite;
    };
    add("VidPop_Land_Bg.png", kPopupCentre, sx, sy);
    add("VidPop_Por_Pop.png", kPopupCentre, sx, sy);
    watch = add("VidPop_Btn_2.png", kWatchAt, kPopupButtonScaleX, kPopupButtonScaleY);
    cancel = add("VidPop_Btn_1.png", kCancelAt, kPopupButtonScaleX, kPopupButtonScaleY);
    addChild(popup, kPopupZ);
}

// --- Reward --------------------------------------------------------------------------------------

void LevelScreen::update(float) {
    // Polls for the reward once a frame. When it comes, all ten levels open, not just the one
    // tapped, but no route is armed: the child has to tap the level again.
    if (!eng::KeyValueStore::get().getBoolForKey(keys::kAllowApplovin)) return;
    for (int level = 1; level <= kLevels; ++level) isAdSeen[level] = true;
    for (eng::Sprite* lockSprite : locks)
        if (lockSprite) lockSprite->setVisible(false);
    // Clearing the key uses up the reward, so it is not granted again on the next visit; isAdSeen
    // carries the unlocked state from here on.
    writeKey(keys::kAllowApplovin, false);
    unscheduleUpdate();
}

// Restarts the poll because update stops itself after a reward, and another video would otherwise
// go unnoticed.
void LevelScreen::showVideoAd() {
    TouchOn();
    host::ApplovinInterstitial();
    scheduleUpdate();
}

// --- Popup, burst, ads and routes ----------------------------------------------------------------

void LevelScreen::ShowPop(bool show) {
    // The touch handlers compare the scale with exactly 1 and 0. During the 0.2 s in between, the
    // popup's buttons do not answer and no level can be chosen, though home and more still do.
    popup->runAction(eng::ScaleTo::create(kPopupScaling, show ? 1.0f : 0.0f));
}

void LevelScreen::showParticles() {
    eng::Audio::get().playEffect(kSuccessSound);
    // Uses scene space, as the flowers are a child of the layer. onTouchesEnded has to store
    // lastEnd before a level is chosen, or the burst would appear at an older touch.
    flowers->setPosition(lastEnd);
    flowers->resetSystem();
    flowers->setDuration(kBurstSeconds);
}

void LevelScreen::showFullAds() {
    // Reads whichLevel when the timer fires, not when it was armed, and goes by isLockedLevel
    // alone, without the lock's visibility that chooseLevel also weighs.
    if (isLockedLevel(whichLevel)) return;
    host::showInterstitial();
}

void LevelScreen::redirToLvls() {
    // Touches go off before the scene change, so no further level can be picked during it.
    TouchOff();
    if (whichLevel < 1 || whichLevel > kLevels) return;
    if (eng::Scene* scene = routes::activityScene(whichLevel))
        eng::Director::get().replaceScene(scene, kFade);
}

void LevelScreen::MoreApp() {
    TouchOn();
    host::showMore();
}

void LevelScreen::redirToMain() {
    eng::Director::get().replaceScene(routes::mainMenuScene(), kFade);
}

// --- Input ---------------------------------------------------------------------------------------

void LevelScreen::onKeyReleased(eng::KeyCode code) {
    if (code != eng::KeyCode::Back) return;
    eng::Audio::get().stopAllEffects();
    // Stops the poll and the pending timers before leaving; an armed redirToLvls could otherwise
    // still replace the scene after Back was pressed.
    unscheduleUpdate();
    unscheduleAllCallbacks();
    redirToMain();
}

// Touches stay off from the press until the action runs, so a second press cannot arm another one.
// MoreApp turns them on again; redirToMain does not need to, since it leaves the screen. The key
// names the timer.
void LevelScreen::pressButton(eng::Sprite* button, void (LevelScreen::*action)(), std::string key) {
    eng::Audio::get().playEffect(kButtonSound);
    TouchOff();
    button->runAction(eng::Sequence::create({eng::ScaleTo::create(kBounceDown, kBounceLow),
                                             eng::ScaleTo::create(kBounceUp, kBounceHigh)}));
    scheduleOnce([this, action] { (this->*action)(); }, kButtonDelay, std::move(key));
}

// Only sound and bounce: the caller acts at once. The popup has shrunk to nothing after 0.2 s,
// just as the button reaches its low scale.
void LevelScreen::pressPopupButton(eng::Sprite* button) {
    eng::Audio::get().playEffect(kPopupSound);
    button->runAction(eng::Sequence::create({eng::ScaleTo::create(kPopBounceDown, kPopBounceLow),
                                             eng::ScaleTo::create(kPopBounceUp, kPopBounceHigh)}));
}

void LevelScreen::onTouchesBegan(const eng::Touches& touches) {
    if (touches.empty()) return;
    // Stored before any early return, because the move and end handlers measure from it.
    touchStart = touchPoint(touches);
    if (isExitShow) return;

    // Anything but a fully open popup leaves home and more in charge; once it is fully open they
    // are blocked and only its own two answers count.
    if (popup->getScaleX() != 1) {
        if (hits(more, touchStart))
            pressButton(more, &LevelScreen::MoreApp, "MoreApp");
        else if (hits(home, touchStart))
            pressButton(home, &LevelScreen::redirToMain, "redirToMain");
        return;
    }

    eng::Vec2 inPopup = skeleton::firstTouchIn(popup, touches);
    if (hits(watch, inPopup) || kWatchArea.containsPoint(inPopup)) {
        pressPopupButton(watch);
        showVideoAd();
        ShowPop(false);
    } else if (hits(cancel, inPopup) || kCancelArea.containsPoint(inPopup)) {
        pressPopupButton(cancel);
        ShowPop(false);
    }
}

void LevelScreen::onTouchesMoved(const eng::Touches& touches) {
    if (touches.empty()) return;
    eng::Vec2 p = touchPoint(touches);
    float m = map->getPositionX();
    // The whole displacement since the touch began added to the map's moved position: within
    // one drag the map stops at about half the remaining distance to either end.
    float e = p.x - (touchStart.x - m);
    // With sx = 1, a map at -200 dragged right by 100 stands at -100; the next step right makes e
    // positive and is ignored. Running actions also block the drag, so the opening glide cannot be
    // disturbed.
    if (map->getNumberOfRunningActions() != 0 || e < kMapFarEnd * sx || e > 0) return;
    map->setPosition(map->getPosition() + touches.front().getDelta());
    // The delta carries the finger's vertical movement too; this drops it and keeps the map on its
    // line.
    map->setPositionY(0);
}

void LevelScreen::onTouchesEnded(const eng::Touches& touches) {
    if (touches.empty()) return;
    // The same touch is kept in two spaces: map space finds the level however far the map has
    // scrolled, scene space places the flowers and measures the tap.
    lastEndInMap = skeleton::firstTouchIn(map, touches);
    lastEnd = touchPoint(touches);
    if (isExitShow) return;

    skeleton::logTouch(kClassName, lastEndInMap);
    // Saved at the end of drags as well as taps, and before a level can be chosen, so the map
    // reopens where the child left it.
    lvlPosX = map->getPositionX();

    bool tap = lastEnd.distance(touchStart) < kTapSlop && map->getNumberOfRunningActions() == 0 &&
               popup->getScaleX() == 0;
    if (!tap) return;
    if (int level = levelAt(lastEndInMap)) chooseLevel(level);
}

// Returns 0 when nothing is hit. Titles are tried first but are the weakest match: the plates of
// levels 3 and 7 return at once, and a hit in a sweep replaces the title's level. A point on the
// title of 5 that also lies in a part of 6 gives 6.
int LevelScreen::levelAt(eng::Vec2 p) const {
    int chosen = 0;
    for (int level = 1; level <= kLevels; ++level) {
        if (hits(titles[size_t(level)], p)) {
            chosen = level;
            break;
        }
    }
    if (hits(scenePart(3, 1), p)) return 3;
    if (hits(scenePart(7, 1), p)) return 7;
    for (const PartSweep& sweep : kPartSweeps) {
        bool found = false;
        for (int part = 1; part <= sweep.parts && !found; ++part) {
            for (int level : sweep.levels) {
                if (level == 0) break;
                if (hits(scenePart(level, part), p)) {
                    chosen = level;
                    // Ends both inner loops but not the sweeps, so a part of level 8 still wins
                    // over a hit from the earlier rows.
                    found = true;
                    break;
                }
            }
        }
    }
    return chosen;
}

// Every choice sets whichLevel, and the route reads it when it fires: a second unlocked level
// chosen while a route is pending is the one that opens (its burst plays; the ad and the route
// already armed stand). A locked level is ignored then, so the route cannot open it unpaid.
void LevelScreen::chooseLevel(int level) {
    eng::Sprite* lockSprite = locks[size_t(level)];
    // Needs both tests: once update has hidden the sprite, the level counts as open even though
    // isLockedLevel may still name it.
    const bool locked = isLockedLevel(level) && lockSprite && lockSprite->isVisible();
    if (locked && isScheduled("redirToLvls")) return;
    whichLevel = level;
    if (locked) {
        ShowPop(true);
        return;
    }
    // Starts decoding the pictures now, which gives the workers the 0.4 s before the route fires
    // as a head start.
    routes::preloadActivity(level);
    showParticles();
    scheduleOnce([this] { showFullAds(); }, kFullAdsDelay, "showFullAds");
    scheduleOnce([this] { redirToLvls(); }, kRouteDelay, "redirToLvls");
}
