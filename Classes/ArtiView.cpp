#include "ArtiView.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "GameGlobals.h"
#include "engine/Actions.h"
#include "engine/Audio.h"
#include "engine/ParticleSystem.h"
#include "engine/Random.h"

namespace {

// --- Layout (design units) --------------------------------------------------------------------

struct Picture {
    std::string_view picture;
    eng::Vec2 at;
    bool hidden = false;
};

using Part = ArtiView::Part;

// The picture behind the popup, in the order of ArtiView::Part. Every sprite is scaled by
// (sx, sy).
constexpr Picture kPicture[] = {
    {.picture = "ArtiView_Bg.png", .at = {512, 384}},
    {.picture = "AV_Drum.png", .at = {124, 69}},
    {.picture = "AV_DrumStick1.png", .at = {147, 90}},
    {.picture = "AV_Bell2.png", .at = {523, 592}},
    {.picture = "AV_Carpet.png", .at = {518, 71}},
    {.picture = "AV_MouseTail1.png", .at = {956, 146}},
    {.picture = "AV_Mouse.png", .at = {957, 146}},
    {.picture = "AV_MouseHand1.png", .at = {928, 140}},
    {.picture = "AV_Ganpati.png", .at = {527, 342}},
    {.picture = "AV_GanpatiEB.png", .at = {536, 506}, .hidden = true},
    {.picture = "AV_FillThali.png", .at = {532, 110}},
};

constexpr const char* kFlameFile = "candleFire1 (2).plist";
constexpr const char* kSmokeFile = "smoke (4).plist";

// The twelve candle flames beside the idol, unscaled: the left group, then the right one.
constexpr eng::Vec2 kCandles[] = {
    {183, 326}, {210, 314}, {195, 306}, {136, 304}, {117, 313}, {143, 324},
    {887, 322}, {848, 322}, {822, 313}, {916, 313}, {900, 305}, {841, 303},
};

// The lights the aarti thali carries, in its own space.
struct Light {
    const char* plist;
    eng::Vec2 at;
    bool mirrored = false;
};
constexpr Light kThaliLights[] = {
    {.plist = kSmokeFile, .at = {428, 204}},
    {.plist = kSmokeFile, .at = {349, 203}, .mirrored = true},
    {.plist = kFlameFile, .at = {252, 175}},
    {.plist = kFlameFile, .at = {183, 177}},
};

// The popup's fixed sprites, in its own space.
constexpr Picture kPopupFrame[] = {
    {.picture = "transparent.png", .at = {512, 384}},  // the full-screen veil
    {.picture = "AV_Popup.png", .at = {520, 351}},
    {.picture = "AV_EmptyThali.png", .at = {673, 333}},
};

// Offering k ("AV_PopupObj%d.png") starts at its home and belongs where its ghost lies.
struct Offering {
    eng::Vec2 home;
    eng::Vec2 ghost;
    float ghostScale;
};
constexpr Offering kOfferingTable[ArtiView::kOfferings] = {
    {.home = {211, 517}, .ghost = {543, 371}, .ghostScale = 1.0f},
    {.home = {190, 394}, .ghost = {572, 303}, .ghostScale = 1.0f},
    {.home = {261, 196}, .ghost = {831, 353}, .ghostScale = 0.8f},
    {.home = {168, 196}, .ghost = {783, 375}, .ghostScale = 0.8f},
    {.home = {416, 184}, .ghost = {760, 326}, .ghostScale = 0.8f},
    {.home = {371, 321}, .ghost = {839, 374}, .ghostScale = 0.8f},
    {.home = {166, 282}, .ghost = {635, 400}, .ghostScale = 0.8f},
    {.home = {254, 286}, .ghost = {705, 401}, .ghostScale = 0.8f},
    {.home = {252, 131}, .ghost = {736, 293}, .ghostScale = 0.8f},
};
constexpr uint8_t kGhostHint = 150;  // the ghost of the offering in the finger

// --- The aarti's endless animations ------------------------------------------------------------

struct Loop {
    Part part;
    std::array<std::string_view, 5> frames;  // unused slots stay empty
    float delay;
};
constexpr Loop kLoops[] = {
    {.part = Part::DrumStick, .frames = {"AV_DrumStick2.png", "AV_DrumStick1.png"}, .delay = 0.3f},
    {.part = Part::Bell, .frames = {"AV_Bell2.png", "AV_Bell1.png"}, .delay = 0.5f},
    {.part = Part::MouseTail,
     .frames = {"AV_MouseTail1.png", "AV_MouseTail2.png", "AV_MouseTail3.png", "AV_MouseTail2.png",
                "AV_MouseTail1.png"},
     .delay = 0.2f},
    {.part = Part::MouseHand, .frames = {"AV_MouseHand2.png", "AV_MouseHand1.png"}, .delay = 0.3f},
};

// --- Sounds and timings (seconds) ---------------------------------------------------------------

constexpr const char* kTapSound = "tap.mp3";
constexpr const char* kSongFormat = "bhajanSnd%d.mp3";
constexpr int kSongs = 5;

constexpr float kBlinkEvery = 2.0f;
constexpr float kBlinkFor = 0.2f;
constexpr float kGlide = 0.3f;        // a placed offering to its ghost; anything let go, home
constexpr float kGhostChange = 0.3f;  // the ghost turns opaque (placed) or clear (let go)
constexpr float kPopupWait = 0.4f;    // after the ninth placement
constexpr float kPopupShrink = 0.3f;
constexpr float kStartAnimAfter = 0.7f;  // after the ninth placement
constexpr float kBurstDelay = 0.3f;
constexpr float kSettingsAfter = 5.0f;  // after the song starts
constexpr float kThaliLift = 90;        // window units above the finger, not scaled
constexpr eng::Vec2 kThaliHome{532, 110};

eng::Action* wait(float seconds) {
    return eng::DelayTime::create(seconds);
}
eng::Action* loopFrames(const Loop& loop) {
    std::vector<std::string> names;
    for (std::string_view f : loop.frames)
        if (!f.empty()) names.emplace_back(f);
    return eng::RepeatForever::create(eng::Animate::create(std::move(names), loop.delay));
}
std::string numbered(const char* format, int k) {
    char name[48];
    std::snprintf(name, sizeof name, format, k);
    return name;
}

}  // namespace

bool ArtiView::init() {
    if (!beginActivity()) return false;
    buildPicture();
    buildCandles();
    buildThaliLights();
    buildPopup();
    finishActivity();
    return true;
}

void ArtiView::update(float) {}

// --- Building ---------------------------------------------------------------------------------

void ArtiView::buildPicture() {
    static_assert(std::size(kPicture) == size_t(Part::Count));
    for (size_t i = 0; i < std::size(kPicture); ++i) {
        const Picture& pic = kPicture[i];
        eng::Sprite* sprite = eng::Sprite::create(pic.picture);
        sprite->setPosition(at(pic.at));
        sprite->setScale(sx, sy);
        sprite->setVisible(!pic.hidden);
        addChild(sprite, 0);
        parts[i] = sprite;
    }
    // The idol blinks from the start.
    part(Part::Blink)
        ->runAction(eng::RepeatForever::create(eng::Sequence::create(
            {wait(kBlinkEvery), eng::Show::create(), wait(kBlinkFor), eng::Hide::create()})));
}

void ArtiView::buildCandles() {
    for (eng::Vec2 spot : kCandles) {
        auto* flame = eng::ParticleSystem::create(kFlameFile);
        if (!flame) continue;
        flame->setPosition(at(spot));
        addChild(flame, 0);
    }
}

void ArtiView::buildThaliLights() {
    for (const Light& light : kThaliLights) {
        auto* system = eng::ParticleSystem::create(light.plist);
        if (!system) continue;
        system->setPosition(at(light.at));
        if (light.mirrored) system->setScaleX(-1);
        aartiThali()->addChild(system);
    }
}

void ArtiView::buildPopup() {
    popup = eng::Layer::create();
    for (const Picture& pic : kPopupFrame) {
        eng::Sprite* sprite = eng::Sprite::create(pic.picture);
        sprite->setPosition(at(pic.at));
        sprite->setScale(sx, sy);
        popup->addChild(sprite);
    }
    for (int k = 1; k <= kOfferings; ++k) {
        const Offering& row = kOfferingTable[k - 1];
        eng::Sprite* item = eng::Sprite::create(numbered("AV_PopupObj%d.png", k));
        homes[size_t(k - 1)] = at(row.home);
        item->setPosition(homeOf(k));
        item->setScale(sx, sy);
        popup->addChild(item);
        offerings[size_t(k - 1)] = item;
    }
    for (int k = 1; k <= kOfferings; ++k) {
        const Offering& row = kOfferingTable[k - 1];
        eng::Sprite* shade = eng::Sprite::create(numbered("AV_PopupObj%d.png", k));
        shade->setPosition(at(row.ghost));
        shade->setScale(row.ghostScale * sx, row.ghostScale * sy);
        shade->setOpacity(0);
        popup->addChild(shade);
        ghosts[size_t(k - 1)] = shade;
    }
    addChild(popup, 0);
}

bool ArtiView::isPopupUp() const {
    return popup->getScaleX() == 1.0f && popup->getScaleY() == 1.0f;
}

// --- Touches ------------------------------------------------------------------------------------

void ArtiView::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow) return;
    const eng::Vec2 p = touchPoint(touches);
    if (isPopupUp()) {
        pickOffering(p);
    } else if (aartiThali()->getBoundingBox().containsPoint(p)) {
        // Caught again while it glides home, it follows the finger from here on.
        aartiThali()->stopAllActions();
        dragging = true;
    }
}

// A drag under way goes on even while the exit popup shows, until the finger is lifted.
void ArtiView::onTouchesMoved(const eng::Touches& touches) {
    if (!dragging) return;
    const eng::Vec2 p = touchPoint(touches);
    if (isPopupUp())
        carryOffering(p);
    else
        carryThali(p);
}

void ArtiView::onTouchesEnded(const eng::Touches& touches) {
    skeleton::logTouch(kClassName, touchPoint(touches));
    if (!dragging) return;
    dragging = false;
    if (isPopupUp())
        releaseOffering();
    else
        releaseThali();
}

// --- The offerings ------------------------------------------------------------------------------

// The first offering (1 to 9) under the finger is taken. A placed one is skipped, also during
// its 0.3 s glide to its ghost (before it shrinks to 0): taken again there, it would be counted
// a second time and the popup would close with offerings still missing.
bool ArtiView::pickOffering(eng::Vec2 p) {
    for (int k = 1; k <= kOfferings; ++k) {
        eng::Sprite* item = offering(k);
        if (isPlaced[size_t(k - 1)] || !item->getBoundingBox().containsPoint(p)) continue;
        eng::Audio::get().playEffect(kTapSound);
        selected = k;
        // Caught again while it glides home: it follows the finger, and the pending clearing
        // of its ghost must not hide the hint while it is carried.
        item->stopAllActions();
        ghost(k)->stopAllActions();
        ghost(k)->setOpacity(kGhostHint);
        dragging = true;
        return true;
    }
    return false;
}

// Only the offering's own ghost places it, whatever other ghost it crosses.
void ArtiView::carryOffering(eng::Vec2 p) {
    eng::Sprite* item = offering(selected);
    item->setPosition(p);
    if (item->getBoundingBox().intersectsRect(ghost(selected)->getBoundingBox())) placeOffering();
}

void ArtiView::placeOffering() {
    eng::Sprite* item = offering(selected);
    eng::Sprite* shade = ghost(selected);
    item->runAction(eng::Sequence::create(
        {eng::MoveTo::create(kGlide, shade->getPosition()), eng::ScaleTo::create(0, 0)}));
    shade->runAction(eng::Sequence::create({wait(kGhostChange), eng::FadeIn::create(0)}));
    dragging = false;
    isPlaced[size_t(selected - 1)] = true;
    if (++placed == kOfferings) closePopup();
}

void ArtiView::releaseOffering() {
    eng::Sprite* item = offering(selected);
    item->stopAllActions();
    item->runAction(eng::MoveTo::create(kGlide, homeOf(selected)));
    ghost(selected)->runAction(
        eng::Sequence::create({wait(kGhostChange), eng::FadeOut::create(0)}));
}

// The popup stays up 0.4 s, then shrinks away; the aarti starts 0.7 s after the last placement.
void ArtiView::closePopup() {
    popup->runAction(eng::Sequence::create(
        {wait(kPopupWait), eng::EaseBackIn::create(eng::ScaleTo::create(kPopupShrink, 0))}));
    scheduleOnce([this] { startAnim(); }, kStartAnimAfter, "startAnim");
}

// --- The aarti ----------------------------------------------------------------------------------

void ArtiView::startAnim() {
    const int song = eng::random::intInRange(1, kSongs);
    eng::Audio& audio = eng::Audio::get();
    audio.stopBackgroundMusic();
    skeleton::playMusic(numbered(kSongFormat, song), true);
    particle->showParticle(background()->getPosition(), true, kBurstDelay);
    startEndlessAnimations();
    openSettingsLater();
}

void ArtiView::startEndlessAnimations() {
    for (const Loop& loop : kLoops) part(loop.part)->runAction(loopFrames(loop));
}

void ArtiView::openSettingsLater() {
    runAction(eng::Sequence::create({wait(kSettingsAfter), call([this] {
                                         settingPanel->level_btn_effect();
                                         settingPanel->Setting_btn_effect_Open();
                                     })}));
}

// --- The aarti thali
// ------------------------------------------------------------------------------

void ArtiView::carryThali(eng::Vec2 p) {
    aartiThali()->setPosition(p.x, p.y + kThaliLift);
}

void ArtiView::releaseThali() {
    aartiThali()->stopAllActions();
    aartiThali()->runAction(eng::MoveTo::create(kGlide, at(kThaliHome)));
}
