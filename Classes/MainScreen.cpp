/*
 * Builds the title scene from tables of design coordinates and plays its opening as a set of timed
 * actions. init prepares the shared flags and scale factors, creates the sprites, starts the idle
 * loops and arms doorOpen, which launches a parallel sequence for each moving piece and schedules
 * the tune, the title pulse and the button pulse. From then on titleEffect keeps itself going
 * through titleCount. Touches are tested against the sprites' current boxes, and the chosen action
 * follows after a short delay, so that its press animation can be seen.
 */
#include "MainScreen.h"

#include <cstdio>

#include "GameGlobals.h"
#include "HostBridge.h"
#include "LevelRoutes.h"
#include "ViewScale.h"
#include "engine/Actions.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/ParticleSystem.h"

namespace {
// Holds a bare pointer to the picture name, so an entry built around a local buffer must be used
// up before that buffer goes away.
struct Placed {
    const char* picture;
    eng::Vec2 at;  // design coordinates
    int z = 0;
};

// The scene's own sprites, in the order they are added.
constexpr Placed kBackWall{.picture = "MS_BGBack.png", .at = {512, 384}};
constexpr eng::Vec2 kInteriorAt{0, -50};
// Not multiplied by sx and sy, because the layer's children already carry those factors and would
// get them twice.
constexpr float kInteriorScale = 0.6f;
constexpr Placed kTempleFront{.picture = "MS_BG.png", .at = {512, 384}};
constexpr Placed kDoor{.picture = "MS_DoorClose.png", .at = {492, 426}};
constexpr Placed kBell{.picture = "MS_Bell1.png", .at = {514, 584}};
constexpr Placed kPooja{.picture = "MS_Pooja.png", .at = {517, 55}};
constexpr Placed kMoreApps{.picture = "Setting_4.png", .at = {977, 600}, .z = 1};
constexpr float kMoreAppsOffscreen = 500;  // starts this far right of its place
constexpr Placed kPlayBack{.picture = "MS_PlayBack.png", .at = {505, 277}, .z = 4};
constexpr Placed kPlay{.picture = "MS_Play.png", .at = {519, 283}, .z = 4};

// Children of the interior layer.
constexpr Placed kLight{.picture = "MS_Light.png", .at = {526, 512}};
constexpr uint8_t kLightOpacity = 150;
constexpr Placed kFigure{.picture = "MS_Char.png", .at = {511, 376}};
constexpr Placed kHand{.picture = "MS_Hand.png", .at = {596, 320}};
constexpr const char* kBlinkPictures = "MS_EB%d.png";  // 1, 2
constexpr eng::Vec2 kBlinkAt[2] = {{577, 489}, {442, 501}};

// Title pieces: where they wait before the doors open and where they come to rest.
constexpr const char* kTitlePictures = "MS_Title%d.png";  // 1..5
// Pieces 1 and 2 wait near their places at scale 0; piece 3 waits above the picture and pieces 4
// and 5 to its right. Entries share their index with kTitleTarget.
constexpr eng::Vec2 kTitleStart[MainScreen::kTitleCount] = {
    {815, 490}, {832, 408}, {818, 1100}, {1200, 340}, {1200, 340}};
constexpr eng::Vec2 kTitleTarget[MainScreen::kTitleCount] = {
    {729, 551}, {818, 490}, {818, 412}, {733, 340}, {915, 340}};
constexpr int kTitleZ = 2;
constexpr int kTitle3Z = 3;
constexpr eng::Vec2 kTitle1JumpTo{819, 551};
constexpr eng::Vec2 kTitle1SwingTo{713, 542};
constexpr float kTitle1SwingAngle = -30;

constexpr const char* kCandleFire = "candleFire1 (2).plist";
constexpr eng::Vec2 kCandleAt[MainScreen::kCandleCount] = {
    {113, 255}, {69, 254},  {37, 246},  {144, 247}, {61, 236},  {126, 236}, {908, 253},
    {952, 253}, {878, 241}, {983, 243}, {896, 230}, {961, 231}, {505, 77},  {517, 71},
    {554, 68},  {562, 60},  {523, 54},  {473, 71},  {447, 62},  {463, 56}};

constexpr const char* kTune = "My Velmorati.mp3";
constexpr const char* kButtonSound = "buttons.mp3";
constexpr const char* kPlaySound = "success_particle_1.mp3";
constexpr const char* kPlayBurst = "activitySelected.plist";
constexpr int kPlayBurstZ = 1;

// Timings, in seconds.
constexpr float kDoorOpenDelay = 0.5f;
constexpr float kEntrySoundDelay = 5.0f;  // from the doors opening
// Matches the length of title 1's sequence in doorOpen, the longest of the five: 2.8 + 1.0 + 1.0 +
// 0.2 + 0.3 + 0.2 = 5.5. If that sequence grows, this must grow too, or the pulse starts on a
// piece still moving.
constexpr float kIdleDelay = 5.5f;        // from the doors opening (title pulse and buttons)
// Longer than the 0.6 s of pressPulse, so the button is back at full size before the host is
// called.
constexpr float kMoreAppDelay = 0.8f;
// Shorter than pressPulse: the change of scene starts with 0.2 s of the button's animation left.
constexpr float kPlayDelay = 0.4f;
constexpr float kLevelFade = 0.5f;
constexpr float kPressSeconds = 0.3f;
constexpr float kTitleGap = 0.3f;
constexpr float kTitleRoundPause = 2.0f;  // after the fifth piece
}  // namespace

// Hides the base factory in order to add the tag; a null scene is passed on as it is.
eng::Scene* MainScreen::createScene() {
    eng::Scene* scene = GameLayer<MainScreen>::createScene();
    if (scene) scene->setTag(kSceneTag);
    return scene;
}

bool MainScreen::init() {
    if (!Layer::init()) return false;
    writeKey(keys::kRectAds, false);
    listenKeys();
    // Must stay ahead of buildContent, which multiplies positions and scales by sx and sy.
    computeFactors();

    ViewScale::addTo(this);

    // While this flag is set, onTouchesBegan ignores taps, so it is cleared on entry.
    isExitShow = false;
    // Read by the level map, which then opens with its glide from the far end.
    isFromMainScreen = true;
    eng::Audio::get().stopBackgroundMusic();
    host::cacheInterstitial();

    buildContent();
    startIdleActions();
    // doorOpen uses the sprite pointers without checking them, so buildContent has to have run by
    // then.
    scheduleOnce([this] { doorOpen(); }, kDoorOpenDelay, "doorOpen");

    listenTouches();
    TouchOn();
    return true;
}

void MainScreen::buildContent() {
    auto add = [this](eng::Node* parent, const Placed& p) {
        auto* sprite = eng::Sprite::create(p.picture);
        sprite->setPosition(design(p.at));
        sprite->setScale(sx, sy);
        parent->addChild(sprite, p.z);
        return sprite;
    };

    // Sprites of equal z are drawn in the order they are added, so the order of these calls is the
    // layering: wall, interior, temple front, door. Moving a call changes what covers what.
    backWall = add(this, kBackWall);

    interior = eng::Layer::create();
    // Starts small and 50 design units low. The children are placed for the layer's final state,
    // position (0, 0) and scale 1, which doorOpen moves it to.
    interior->setPosition(design(kInteriorAt));
    interior->setScale(kInteriorScale);
    addChild(interior, 0);
    light = add(interior, kLight);
    light->setVisible(false);
    light->setOpacity(kLightOpacity);
    figure = add(interior, kFigure);
    hand = add(interior, kHand);
    for (int i = 1; i <= 2; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, kBlinkPictures, i);
        blinks[size_t(i - 1)] = add(interior, {.picture = name, .at = kBlinkAt[i - 1]});
        blinks[size_t(i - 1)]->setVisible(false);
    }

    templeFront = add(this, kTempleFront);
    door = add(this, kDoor);
    bell = add(this, kBell);
    pooja = add(this, kPooja);

    for (eng::Vec2 at : kCandleAt) {
        auto* flame = eng::ParticleSystem::create(kCandleFire);
        flame->setPosition(design(at));
        addChild(flame, 0);
    }

    moreApps = add(this, kMoreApps);
    // Replaces the position set by add: design x is 977 + 500 = 1477 until startIdleActions brings
    // the button in.
    moreApps->setPosition((kMoreApps.at.x + kMoreAppsOffscreen) * sx, kMoreApps.at.y * sy);
    playBack = add(this, kPlayBack);
    // Scale 0 hides both play sprites and shrinks the button's touch box to nothing; idelEffect
    // later grows them from there.
    playBack->setScale(0);
    play = add(this, kPlay);
    play->setScale(0);

    for (int i = 1; i <= kTitleCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, kTitlePictures, i);
        titles[size_t(i - 1)] =
            add(this, {.picture = name, .at = kTitleStart[i - 1], .z = kTitleZ});
    }
    // Keeps the falling third piece in front of the other four, which have z 2.
    titles[2]->setLocalZOrder(kTitle3Z);
    titles[0]->setScale(0);
    titles[1]->setScale(0);
}

// Blinking eyes, the swinging bell and the more-apps button flying in from the right.
void MainScreen::startIdleActions() {
    // Both eyelid loops last 1.7 s (1.5 + 0.2 here, 0.5 + 0.2 + 1.0 below), so they stay one
    // second apart: the second shows at 0.5 s, the first at 1.5 s. Changing one total makes them
    // drift.
    blinks[0]->runAction(eng::RepeatForever::create(
        eng::Sequence::create({eng::DelayTime::create(1.5f), eng::Show::create(),
                               eng::DelayTime::create(0.2f), eng::Hide::create()})));
    blinks[1]->runAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::DelayTime::create(0.5f), eng::Show::create(), eng::DelayTime::create(0.2f),
         eng::Hide::create(), eng::DelayTime::create(1.0f)})));

    bell->runAction(
        eng::RepeatForever::create(eng::Animate::create({"MS_Bell2.png", "MS_Bell1.png"}, 0.5f)));

    // The negative height makes the arc dip below the straight path. The button lands 1.5 s after
    // the scene starts, long before idelEffect begins scaling it at 6 s.
    moreApps->runAction(eng::Sequence::create(
        {eng::DelayTime::create(1.0f), eng::JumpTo::create(0.5f, design(kMoreApps.at), -100, 1)}));
}

// The sequences below run side by side, and their leading delays, all counted from this call, set
// the order: interior at 0.3 s, light at 0.8, titles 4 and 5 at 1.0, title 3 at 1.5, title 2 at
// 2.0, title 1 at 2.8.
void MainScreen::doorOpen() {
    door->setTexture("MS_DoorOpen.png");

    // After 0.3 s the layer is lifted from behind the temple front and door to z 2, and then it
    // zooms. The zoom ends at 0.3 + 0.5 = 0.8 s, just when the light is shown.
    interior->runAction(eng::Sequence::create({
        eng::DelayTime::create(0.3f),
        call([this] { interior->setLocalZOrder(2); }),
        eng::Spawn::create({eng::MoveTo::create(0.5f, {0, 0}), eng::ScaleTo::create(0.5f, 1.0f)}),
    }));

    light->runAction(eng::Sequence::create({
        eng::DelayTime::create(0.8f),
        eng::Show::create(),
        eng::RepeatForever::create(eng::RotateBy::create(10.0f, 360)),
    }));

    // Titles 4 and 5 slide in from the right and hop once, 5 a little after 4.
    const float hopAfter[2] = {0.5f, 0.7f};
    for (int i = 4; i <= 5; ++i) {
        eng::Vec2 target = design(kTitleTarget[i - 1]);
        // The hop's target is the place already reached, so the piece ends where it began. Title 4
        // lands at 1.5 s and hops at 2.0; title 5 hops at 2.2.
        titles[size_t(i - 1)]->runAction(eng::Sequence::create({
            eng::DelayTime::create(1.0f),
            eng::EaseBackOut::create(eng::MoveTo::create(0.5f, target)),
            eng::DelayTime::create(hopAfter[i - 4]),
            eng::JumpTo::create(0.3f, target, -30, 1),
        }));
    }

    eng::Vec2 target3 = design(kTitleTarget[2]);
    // Falls 20 design units past its place, to y 392, then settles at 412 with a short dip.
    titles[2]->runAction(eng::Sequence::create({
        eng::DelayTime::create(1.5f),
        eng::EaseBackIn::create(eng::MoveTo::create(0.5f, target3 - eng::Vec2{0, 20 * sy})),
        eng::JumpTo::create(0.2f, target3, -30, 1),
    }));

    // A ScaleTo of zero seconds works as an instant reveal inside the sequence; title 1 uses the
    // same step.
    titles[1]->runAction(eng::Sequence::create({
        eng::DelayTime::create(2.0f),
        eng::ScaleTo::create(0, sx, sy),
        eng::JumpTo::create(1.0f, design(kTitleTarget[1]), 100, 1),
    }));

    eng::Vec2 target1 = design(kTitleTarget[0]);
    // Jumps to (819, 551), slides left to its place at x 729, tips 30 degrees while moving
    // slightly further to (713, 542), then swings back upright.
    titles[0]->runAction(eng::Sequence::create({
        eng::DelayTime::create(2.8f),
        eng::ScaleTo::create(0, sx, sy),
        eng::JumpTo::create(1.0f, design(kTitle1JumpTo), 100, 1),
        eng::MoveTo::create(1.0f, target1),
        eng::Spawn::create({eng::MoveTo::create(0.2f, design(kTitle1SwingTo)),
                            eng::RotateTo::create(0.2f, kTitle1SwingAngle)}),
        eng::DelayTime::create(0.3f),
        eng::Spawn::create({eng::MoveTo::create(0.2f, target1), eng::RotateTo::create(0.2f, 0)}),
    }));

    scheduleOnce([this] { EntrySound(); }, kEntrySoundDelay, "EntrySound");
    scheduleOnce([this] { titleEffect(); }, kIdleDelay, "titleEffect");
    scheduleOnce([this] { idelEffect(); }, kIdleDelay, "idelEffect");
}

// To be called once per scene: the loops never end, and a second call would add rival scale
// actions to the same sprites.
void MainScreen::idelEffect() {
    moreApps->runAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::ScaleTo::create(0.8f, 0.9f * sx, 0.9f * sy), eng::ScaleTo::create(0.8f, sx, sy)})));
    for (eng::Sprite* button : {playBack, play}) {
        button->runAction(eng::RepeatForever::create(eng::Sequence::create({
            eng::EaseBackIn::create(eng::ScaleTo::create(0.5f, 0.8f * sx, 0.8f * sy)),
            eng::EaseBackOut::create(eng::ScaleTo::create(0.5f, sx, sy)),
        })));
    }
}

void MainScreen::titleEffect() {
    // Counts 1 to 5 and wraps: 0 becomes 1 on the first call, and after 5 the increment gives 6,
    // which is reset to 1. The array index is one less.
    if (++titleCount >= 6) titleCount = 1;
    eng::Sprite* title = titles[size_t(titleCount - 1)];
    title->setScale(0.7f * sx, 0.7f * sy);
    title->runAction(eng::EaseElasticOut::create(eng::ScaleTo::create(1.0f, sx, sy)));
    float next = titleCount == 5 ? kTitleRoundPause : kTitleGap;
    // The temple front merely carries the timer and is not changed by it. A round takes 4 x 0.3 +
    // 2.0 = 3.2 s, so a piece's 1 s pop is over before its next one. Each call arms the next, so
    // another outside call would start a second chain.
    templeFront->runAction(
        eng::Sequence::create({eng::DelayTime::create(next), call([this] { titleEffect(); })}));
}

void MainScreen::EntrySound() {
    eng::Audio::get().playEffect(kTune, false, 1.0f, 0.0f, 1.0f);
}

void MainScreen::MoreApp() {
    // Undoes the TouchOff made when the button was pressed, so the scene answers again once the
    // host page has been requested.
    TouchOn();
    host::showMore();
}

void MainScreen::redirectToLevels() {
    eng::Director::get().replaceScene(routes::levelMapScene(), kLevelFade);
}

void MainScreen::onKeyReleased(eng::KeyCode code) {
    if (code == eng::KeyCode::Back) eng::Director::get().end();
}

void MainScreen::pressPulse(eng::Sprite* button) {
    button->runAction(
        eng::Sequence::create({eng::ScaleTo::create(kPressSeconds, 0.8f * sx, 0.8f * sy),
                               eng::ScaleTo::create(kPressSeconds, sx, sy)}));
}

void MainScreen::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow) return;
    eng::Vec2 p = touchPoint(touches);

    // The box follows the sprite's current place and scale, so the touch area shrinks and grows
    // with the idle pulse. This button is tested first and wins if the two boxes overlap.
    if (moreApps->getBoundingBox().containsPoint(p)) {
        eng::Audio::get().playEffect(kButtonSound);
        // Keeps further taps out during the 0.8 s until MoreApp runs.
        TouchOff();
        pressPulse(moreApps);
        scheduleOnce([this] { MoreApp(); }, kMoreAppDelay, "MoreApp");
    } else if (play->getBoundingBox().containsPoint(p)) {
        pressPulse(play);
        eng::Audio::get().playEffect(kPlaySound);
        auto* burst = eng::ParticleSystem::create(kPlayBurst);
        burst->setScale(sx, sy);
        burst->setPosition(play->getPosition());
        // At z 1 the burst appears behind the play button and its backing, which have z 4.
        addChild(burst, kPlayBurstZ);
        scheduleOnce([this] { redirectToLevels(); }, kPlayDelay, "redirectToLevels");
    }
}
