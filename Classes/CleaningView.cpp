#include "CleaningView.h"

#include <cstdio>
#include <string>
#include <vector>

#include "GameGlobals.h"
#include "engine/Actions.h"
#include "engine/Audio.h"

namespace {
constexpr const char* kTapSound = "tap.mp3";
constexpr const char* kPickSound = "Button_Click.mp3";
constexpr const char* kArrowPicture = "commonHint_arrow.png";
constexpr const char* kToolPictures = "CV_Tool%d.png";

constexpr eng::Vec2 kBackgroundAt{512, 384};
constexpr eng::Vec2 kParked{1.2345679e10f, 1.2345679e10f};  // the probe, far out of sight
constexpr float kProbeScale = 0.5f;
constexpr float kArrowScale = 0.6f;
constexpr float kArrowRotation = 30;
constexpr int kArrowZ = 5;
constexpr int kBinFrontZ = 5;
constexpr int kLitterZ = 3;
constexpr int kProbeZ = -1;

constexpr eng::Vec2 kSideObjects[] = {{853, 236}, {949, 150}, {192, 241}};
constexpr const char* kSideObjectPicture = "CV_SideObj.png";

// The three task-6 objects: how each lies fallen and how a tap sets it right.
struct FallenObject {
    const char* picture;        // created from
    const char* fallenPicture;  // shown at once instead (null: keeps `picture`)
    eng::Vec2 at;
    const char* rightPicture;  // null: keeps its picture
    float rightRotation;
    eng::Vec2 rightAt;
};
constexpr std::array<FallenObject, CleaningView::kFallen> kFallenObjects = {{
    {.picture = "CV_SideObj.png",
     .fallenPicture = "CV_SideObj2.png",
     .at = {214, 78},
     .rightPicture = "CV_SideObj.png",
     .rightRotation = 0,
     .rightAt = {77, 151}},
    {.picture = "CV_BrokenBell.png",
     .fallenPicture = nullptr,
     .at = {727, 82},
     .rightPicture = nullptr,
     .rightRotation = -90,
     .rightAt = {845, 480}},
    {.picture = "CV_Agarbati.png",
     .fallenPicture = nullptr,
     .at = {426, 105},
     .rightPicture = nullptr,
     .rightRotation = 120,
     .rightAt = {587, 194}},
}};

// The targets of each tool, in creation order (tool 4's are the litter pieces).
struct TargetFamily {
    int tool;
    const char* picture;  // with one %d (from 1) when `numbered`
    bool numbered;
    int z;
    int count;
    std::array<eng::Vec2, CleaningView::kLitter> at;
};
constexpr TargetFamily kTargets[] = {
    {.tool = 1,
     .picture = "CleaningView_Web.png",
     .numbered = false,
     .z = 0,
     .count = 1,
     .at = {{{893, 575}}}},
    {.tool = 2,
     .picture = "CV_ToolDirt2_%d.png",
     .numbered = true,
     .z = 0,
     .count = 4,
     .at = {{{34, 525}, {120, 477}, {296, 346}, {676, 575}}}},
    {.tool = 3,
     .picture = "CV_ToolDirt3_%d.png",
     .numbered = true,
     .z = 0,
     .count = 3,
     .at = {{{623, 47}, {850, 61}, {549, 36}}}},
    {.tool = 4,
     .picture = "CV_ToolDirt4_%d.png",
     .numbered = true,
     .z = kLitterZ,
     .count = 5,
     .at = {{{329, 31}, {787, 136}, {33, 74}, {368, 145}, {638, 122}}}},
    {.tool = 5,
     .picture = "CV_ToolDirt5.png",
     .numbered = false,
     .z = 0,
     .count = 3,
     .at = {{{76, 134}, {690, 142}, {508, 133}}}},
};

// Tools 1-5 at their homes; all but the first wait this far to the right until their turn.
constexpr eng::Vec2 kToolHomes[CleaningView::kTools] = {
    {849, 150}, {840, 111}, {820, 213}, {534, 120}, {815, 190}};
constexpr eng::Vec2 kOffStage{800, 0};
constexpr eng::Vec2 kBinFrontHome{536, 120};
constexpr const char* kBinFrontPicture = "CV_Tool4_1.png";

// How a held rubbing tool and the probe follow the finger, and how fast a target fades.
struct RubTask {
    int tool;
    eng::Vec2 toolOffset;   // the tool sprite goes to the touch point plus this
    eng::Vec2 probeOffset;  // the probe goes to the touch point plus this
    float probeScaleX;      // a plain scale; 0 leaves it as it is
    float probeScaleY;      // times sy; 0 leaves it as it is
    uint8_t fade;           // opacity taken per overlapping move event
};
constexpr RubTask kRubs[] = {
    {.tool = 1,
     .toolOffset = {40, 80},
     .probeOffset = {80, 130},
     .probeScaleX = 0.5f,
     .probeScaleY = 1.5f,
     .fade = 1},
    {.tool = 2,
     .toolOffset = {},
     .probeOffset = {0, 10},
     .probeScaleX = 0,
     .probeScaleY = 0,
     .fade = 2},
    {.tool = 3,
     .toolOffset = {},
     .probeOffset = {-30, -150},
     .probeScaleX = 4,
     .probeScaleY = 0,
     .fade = 2},
    {.tool = 5,
     .toolOffset = {},
     .probeOffset = {20, -150},
     .probeScaleX = 4,
     .probeScaleY = 0,
     .fade = 2},
};
constexpr uint8_t kCleanBelow = 3;  // a target fainter than this is clean

// The bin mouth: litter whose box reaches it falls in.
constexpr eng::Vec2 kMouthOrigin{514, 170};
constexpr eng::Size kMouthSize{30, 47};
constexpr eng::Vec2 kMouthTop{535, 228};  // a piece jumps here...
constexpr eng::Vec2 kBinBottom{532, 61};  // ...and drops here, behind the bin front
constexpr uint8_t kBinnedOpacity = 250;
constexpr float kDropWait = 0.3f;
constexpr float kDropSeconds = 0.4f;
constexpr float kBinLeaves = 0.7f;
constexpr float kToolFiveComes = 0.9f;

constexpr float kFade = 0.2f;     // a finished tool fades out
constexpr float kArrival = 0.3f;  // the next tool slides in
constexpr float kArrivalWait = 0.2f;
constexpr float kGoHome = 0.3f;       // a released tool or piece goes back
constexpr float kPickLock = 0.4f;     // no tool is picked this long after a release
constexpr eng::Vec2 kBobFar{30, 40};  // arrow bob, relative to its target
constexpr eng::Vec2 kBobNear{10, 20};
constexpr float kBobLeg = 0.5f;
constexpr float kPulseWait = 2.0f;  // the fallen objects' invitation
constexpr float kPulseLeg = 0.2f;
constexpr float kPulseSmall = 0.8f;

std::string numbered(const char* format, int k) {
    char name[64];
    std::snprintf(name, sizeof name, format, k);
    return name;
}
const RubTask* rubOf(int tool) {
    for (const RubTask& r : kRubs)
        if (r.tool == tool) return &r;
    return nullptr;
}
}  // namespace

const std::array<CleaningView::Reaction, CleaningView::kTools + 1> CleaningView::kTaskEnds = {
    nullptr,
    &CleaningView::bringToolTwo,       // the cobweb is gone
    &CleaningView::bringToolThree,     // the tool-2 patches are gone
    &CleaningView::bringBin,           // the tool-3 patches are gone
    &CleaningView::takeBinAway,        // the litter is binned
    &CleaningView::beginSettingRight,  // the tool-5 patches are gone
};

bool CleaningView::init() {
    if (!beginActivity()) return false;
    if (!build()) return false;
    finishActivity();
    return true;
}

void CleaningView::update(float) {}

eng::Sprite* CleaningView::place(const char* picture, eng::Vec2 design, int z) {
    eng::Sprite* sprite = eng::Sprite::create(picture);
    if (!sprite) return nullptr;
    sprite->setPosition(at(design));
    sprite->setScale(sx, sy);
    addChild(sprite, z);
    return sprite;
}

bool CleaningView::build() {
    background = place("CleaningView_Bg.png", kBackgroundAt);
    if (!background) return false;
    for (eng::Vec2 p : kSideObjects)
        if (!place(kSideObjectPicture, p)) return false;
    for (size_t i = 0; i < kFallenObjects.size(); ++i) {
        const FallenObject& f = kFallenObjects[i];
        fallen[i] = place(f.picture, f.at);
        if (!fallen[i]) return false;
        if (f.fallenPicture) fallen[i]->setTexture(f.fallenPicture);
    }
    for (const TargetFamily& family : kTargets) {
        targetsOf[size_t(family.tool)] = family.count;
        for (int i = 1; i <= family.count; ++i) {
            const std::string picture =
                family.numbered ? numbered(family.picture, i) : family.picture;
            eng::Sprite* t = place(picture.c_str(), family.at[size_t(i - 1)], family.z);
            if (!t) return false;
            targets[size_t(family.tool)][size_t(i - 1)] = t;
            if (family.tool == 4) {
                t->setTag(i);
                litterHome[size_t(i)] = at(family.at[size_t(i - 1)]);
            }
        }
    }
    cobweb = target(1, 1);
    for (int n = 1; n <= kTools; ++n) {
        const eng::Vec2 home = kToolHomes[n - 1];
        toolHome[size_t(n)] = at(home);
        tools[size_t(n)] =
            place(numbered(kToolPictures, n).c_str(), n == 1 ? home : home + kOffStage);
        if (!tools[size_t(n)]) return false;
    }
    binFront = place(kBinFrontPicture, kBinFrontHome + kOffStage, kBinFrontZ);
    probe = place("dot.png", kParked, kProbeZ);
    if (!binFront || !probe) return false;
    probe->setScale(kProbeScale * sx, kProbeScale * sy);
    for (int i = 1; i <= kLitter + 1; ++i) {
        eng::Sprite* arrow = place(kArrowPicture, {}, kArrowZ);
        if (!arrow) return false;
        arrow->setScale(kArrowScale * sx, kArrowScale * sy);
        arrow->setRotation(kArrowRotation);
        arrow->setVisible(false);
        if (i <= kLitter)
            arrows[size_t(i)] = arrow;
        else
            cobwebArrow = arrow;
    }
    return true;
}

// --- Arrows ------------------------------------------------------------------------------------

void CleaningView::showToolHint() {
    if (tool < 1 || tool > kTools) return;
    for (int i = 1; i <= targetCount(tool); ++i) {
        eng::Sprite* t = target(tool, i);
        if (t->getOpacity() == 0 || (tool == 4 && t->getTag() == 0)) continue;
        eng::Sprite* arrow = arrowFor(tool, i);
        const eng::Vec2 p = t->getPosition();
        arrow->stopAllActions();
        arrow->setPosition(p);
        arrow->setVisible(true);
        arrow->runAction(eng::RepeatForever::create(eng::Sequence::create(
            {eng::MoveTo::create(kBobLeg, p + eng::Vec2{kBobFar.x * sx, kBobFar.y * sy}),
             eng::MoveTo::create(kBobLeg, p + eng::Vec2{kBobNear.x * sx, kBobNear.y * sy})})));
    }
}

void CleaningView::hideToolHint() {
    cobwebArrow->setVisible(false);
    cobwebArrow->stopAllActions();
    for (int i = 1; i <= kLitter; ++i) {
        arrows[size_t(i)]->setVisible(false);
        arrows[size_t(i)]->stopAllActions();
    }
}

// --- Touches -----------------------------------------------------------------------------------

void CleaningView::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow) return;
    const eng::Vec2 p = touchPoint(touches);
    setObjectRight(p);
    pickTool(p);
    pickLitter(p);
}

// A tool or piece of litter picked before the exit popup opened goes on being used under it.
void CleaningView::onTouchesMoved(const eng::Touches& touches) {
    if (!held) return;
    const eng::Vec2 p = touchPoint(touches);
    if (tool == 4)
        carryLitter(p);
    else
        rub(p);
}

void CleaningView::onTouchesEnded(const eng::Touches& touches) {
    skeleton::logTouch(kClassName, touchPoint(touches));
    if (held) touchEnd();
}

// Task 6: the first fallen object under the finger that is still down is set right.
void CleaningView::setObjectRight(eng::Vec2 p) {
    if (done[5] != targetCount(5) + 1) return;
    for (size_t i = 0; i < kFallenObjects.size(); ++i) {
        eng::Sprite* object = fallen[i];
        const FallenObject& f = kFallenObjects[i];
        if (upright[i] || !object->getBoundingBox().containsPoint(p)) continue;
        eng::Audio::get().playEffect(kTapSound);
        upright[i] = true;
        ++setRight;
        object->stopAllActions();
        // A tap in the middle of the pulse leaves the object at its own size.
        object->setScale(sx, sy);
        if (f.rightPicture) object->setTexture(f.rightPicture);
        object->setRotation(f.rightRotation);
        object->setPosition(at(f.rightAt));
        break;
    }
    if (setRight == kFallen) completeLevel();
}

void CleaningView::completeLevel() {
    setRight = kFallen + 1;
    particle->showParticle(background->getPosition(), true, 0);
    settingPanel->Setting_btn_effect_Open();
    settingPanel->level_btn_effect();
}

// The first tool under the finger is taken, unless a release just happened or it is fading.
void CleaningView::pickTool(eng::Vec2 p) {
    for (int n = 1; n <= kTools; ++n) {
        eng::Sprite* t = tools[size_t(n)];
        // A tool whose task is over is on its way out: the bin waits 0.7 s at full opacity before
        // it fades, and letting it go then would stop its exit and leave it in the room.
        if (taskEnded(n) || !t->getBoundingBox().containsPoint(p)) continue;
        if (background->getNumberOfRunningActions() > 0 || t->getOpacity() != 255) return;
        eng::Audio::get().playEffect(kPickSound);
        held = true;
        tool = n;
        // A rubbing tool still sliding in stops there and follows the finger from the first
        // move. The bin (tool 4) does not follow the finger: it goes on to its place, where the
        // litter can be taken.
        if (rubOf(n)) t->stopAllActions();
        showToolHint();
        return;
    }
}

// With the bin in place, the first piece of litter under the finger is taken.
void CleaningView::pickLitter(eng::Vec2 p) {
    if (tools[4]->getPositionX() != toolHome[4].x) return;
    for (int i = 1; i <= kLitter; ++i) {
        eng::Sprite* piece = target(4, i);
        // A binned piece (tag 0) still sits on the mouth for a moment: it stays binned.
        if (piece->getTag() == 0 || !piece->getBoundingBox().containsPoint(p)) continue;
        eng::Audio::get().playEffect(kTapSound);
        arrows[size_t(i)]->setVisible(false);
        // A piece caught while it glides home follows the finger from here on.
        piece->stopAllActions();
        tool = 4;
        picked = i;
        held = true;
        return;
    }
}

// The held tool and the probe follow the finger; each open target the probe overlaps fades.
void CleaningView::rub(eng::Vec2 p) {
    const RubTask* r = rubOf(tool);
    if (!r) return;
    tools[size_t(tool)]->setPosition(p + at(r->toolOffset));
    probe->setPosition(p + at(r->probeOffset));
    if (r->probeScaleX != 0) probe->setScaleX(r->probeScaleX);
    if (r->probeScaleY != 0) probe->setScaleY(r->probeScaleY * sy);
    const int n = tool;
    for (int i = 1; i <= targetCount(n); ++i) {
        eng::Sprite* t = target(n, i);
        if (t->getScaleX() != sx || !t->getBoundingBox().intersectsRect(probe->getBoundingBox()))
            continue;
        if (t->getOpacity() < kCleanBelow)
            clean(n, i);
        else
            t->setOpacity(uint8_t(t->getOpacity() - r->fade));
    }
}

void CleaningView::clean(int n, int i) {
    eng::Sprite* t = target(n, i);
    t->setOpacity(0);
    t->setScale(0);
    arrowFor(n, i)->setVisible(false);
    particle->showParticle(t->getPosition(), false, 0);
    if (++done[size_t(n)] == targetCount(n)) endTask(n);
}

void CleaningView::endTask(int n) {
    done[size_t(n)] = targetCount(n) + 1;
    held = false;
    if (n != 4) retire(tools[size_t(n)]);
    (this->*kTaskEnds[size_t(n)])();
}

// The picked piece follows the finger; its box reaching the bin mouth drops it in.
void CleaningView::carryLitter(eng::Vec2 p) {
    if (picked == 0) return;
    eng::Sprite* piece = target(4, picked);
    // A binned piece (tag 0) stays in the bin when the bin itself is taken: it is never carried
    // out again nor binned twice.
    if (piece->getTag() == 0) return;
    piece->setPosition(p);
    const eng::Rect mouth{at(kMouthOrigin), {kMouthSize.width * sx, kMouthSize.height * sy}};
    if (piece->getBoundingBox().intersectsRect(mouth)) binLitter(piece);
}

void CleaningView::binLitter(eng::Sprite* piece) {
    piece->setPosition(at(kMouthTop));
    piece->setOpacity(kBinnedOpacity);
    piece->setTag(0);
    piece->runAction(eng::Sequence::create(
        {eng::DelayTime::create(kDropWait),
         eng::Spawn::create({eng::MoveTo::create(kDropSeconds, at(kBinBottom)),
                             eng::ScaleTo::create(kDropSeconds, 0)})}));
    held = false;
    if (++done[4] == targetCount(4)) endTask(4);
}

void CleaningView::touchEnd() {
    if (tool != 0) {
        hideToolHint();
        held = false;
        background->runAction(eng::DelayTime::create(kPickLock));
        eng::Sprite* t = tools[size_t(tool)];
        const std::string picture = numbered(kToolPictures, tool);
        t->stopAllActions();
        t->runAction(eng::Sequence::create({eng::MoveTo::create(kGoHome, toolHome[size_t(tool)]),
                                            call([t, picture] { t->setTexture(picture); })}));
        probe->setScale(kProbeScale * sx, kProbeScale * sy);
    }
    if (picked != 0) {
        showToolHint();
        held = false;
        eng::Sprite* piece = target(4, picked);
        // A binned piece still dropping into the bin finishes its fall.
        if (piece->getTag() == 0 && piece->getNumberOfRunningActions() > 0) return;
        piece->stopAllActions();
        piece->runAction(eng::MoveTo::create(kGoHome, litterHome[size_t(picked)]));
    }
}

// --- Task ends ---------------------------------------------------------------------------------

void CleaningView::retire(eng::Sprite* sprite, float delay) {
    std::vector<eng::Action*> steps;
    if (delay > 0) steps.push_back(eng::DelayTime::create(delay));
    steps.push_back(eng::FadeOut::create(kFade));
    steps.push_back(eng::ScaleTo::create(0, 0));
    sprite->runAction(eng::Sequence::create(steps));
}

void CleaningView::arrive(eng::Sprite* sprite, eng::Vec2 home, float delay) {
    sprite->runAction(eng::Sequence::create(
        {eng::DelayTime::create(delay), eng::MoveTo::create(kArrival, home)}));
}

void CleaningView::bringToolTwo() {
    arrive(tools[2], toolHome[2], kArrivalWait);
}

void CleaningView::bringToolThree() {
    arrive(tools[3], toolHome[3], kArrivalWait);
}

void CleaningView::bringBin() {
    arrive(tools[4], toolHome[4], kArrivalWait);
    arrive(binFront, at(kBinFrontHome), kArrivalWait);
    tool = 4;
}

void CleaningView::takeBinAway() {
    retire(binFront, kBinLeaves);
    retire(tools[4], kBinLeaves);
    arrive(tools[5], toolHome[5], kToolFiveComes);
}

void CleaningView::beginSettingRight() {
    randmScaleEffect();
}

void CleaningView::randmScaleEffect() {
    for (eng::Sprite* object : fallen) {
        object->runAction(eng::RepeatForever::create(eng::Sequence::create(
            {eng::DelayTime::create(kPulseWait), eng::ScaleTo::create(kPulseLeg, kPulseSmall),
             eng::ScaleTo::create(kPulseLeg, 1.0f), eng::ScaleTo::create(kPulseLeg, kPulseSmall),
             eng::ScaleTo::create(kPulseLeg, 1.0f)})));
    }
}
