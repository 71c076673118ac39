/*
 * Builds the dressing scene from constant tables and routes each chosen item to its sprite. init()
 * opens the decoration frame, creates one sprite per kPicture row and one particle system per
 * kFlames row, starts the endless animations and then completes the frame. kPicture, the Target
 * enum and the pictures array share one order, so a Target value indexes all of them. applyItem()
 * goes from a category number to its row, from there to a Target and so to the sprite.
 */
#include "Dressup.h"

#include <string>
#include <vector>

namespace {
using decor::Category;
using decor::Picture;
using T = Dressup;

// The idol and its mouse, back to front; z-order 1 lies above the strips too.
constexpr std::array<Picture, T::kTargets> kPicture = {{
    {.picture = "Dressup_Bg.png", .at = {512, 384}},
    {.picture = "Dressup_HandDecor9.png", .at = {531, 502}},
    {.picture = "Dressup_Body.png", .at = {531, 290}},
    {.picture = "Dressup_Face.png", .at = {535, 453}, .z = 1},
    {.picture = "Dressup_EB.png", .at = {536, 505}, .z = 1, .hidden = true},
    {.picture = "Dressup_Laddu.png", .at = {634, 374}, .z = 1},
    {.picture = "Dressup_Hand1.png", .at = {448, 358}, .z = 1},
    {.picture = "Dressup_Hand2.png", .at = {448, 360}, .z = 1},
    {.picture = "Dressup_MouseTail1.png", .at = {926, 177}},
    {.picture = "Dressup_Mouse.png", .at = {927, 176}},
    {.picture = "Dressup_MouseEB.png", .at = {894, 288}, .hidden = true},
    {.picture = "Dressup_MouseCloth1.png", .at = {898, 165}},
    {.picture = "Dressup_MouseHand1.png", .at = {891, 174}},
    {.picture = "Dressup_Dress0.png", .at = {515, 266}},
    {.picture = "Dressup_Kandoro4.png", .at = {525, 274}},
    {.picture = "Dressup_HandJewel10.png", .at = {529, 244}},
    {.picture = "Dressup_Neckless9.png", .at = {531, 405}},
    {.picture = "Dressup_Flower7.png", .at = {532, 355}},
    {.picture = "Dressup_Pillow9.png", .at = {524, 239}},
    {.picture = "Dressup_TrunkDesign1.png", .at = {554, 441}, .z = 1},
    {.picture = "Dressup_Mughat8.png", .at = {527, 584}, .z = 1},
    {.picture = "Dressup_Turban1.png", .at = {527, 584}, .z = 1, .hidden = true},
}};

// Category numbers count from 1 in the order of kCategories: the ninth row targets Crown, the
// tenth Turban. Moving or inserting rows before them means changing these two numbers as well.
constexpr int kCrownCategory = 9;
constexpr int kTurbanCategory = 10;
// Dress and crown pictures count from 0: slot k shows and picks k - 1.
constexpr std::array<Category, 11> kCategories = {{
    {.thumbs = "Dressup_DressThumb%d.png",
     .items = "Dressup_Dress%d.png",
     .count = 11,
     .first = 0,
     .target = T::Dress},
    {.thumbs = "Dressup_FlowerThumb%d.png",
     .items = "Dressup_Flower%d.png",
     .count = 8,
     .target = T::FlowerGarland},
    {.thumbs = "Dressup_HandDecorThumb%d.png",
     .items = "Dressup_HandDecor%d.png",
     .count = 9,
     .target = T::HandDecor},
    {.thumbs = "Dressup_HandJewelThumb%d.png",
     .items = "Dressup_HandJewel%d.png",
     .count = 10,
     .target = T::HandJewel},
    {.thumbs = "Dressup_KandoroThumb%d.png",
     .items = "Dressup_Kandoro%d.png",
     .count = 10,
     .target = T::Kandoro},
    {.thumbs = "Dressup_NecklessThumb%d.png",
     .items = "Dressup_Neckless%d.png",
     .count = 11,
     .target = T::Necklace},
    {.thumbs = "Dressup_TrunkDesignThumb%d.png",
     .items = "Dressup_TrunkDesign%d.png",
     .count = 10,
     .target = T::TrunkDesign},
    {.thumbs = "Dressup_PillowThumb%d.png",
     .items = "Dressup_Pillow%d.png",
     .count = 9,
     .target = T::Pillow},
    {.thumbs = "Dressup_MughatThumb%d.png",
     .items = "Dressup_Mughat%d.png",
     .count = 9,
     .first = 0,
     .target = T::Crown},
    {.thumbs = "Dressup_TurbanThumb%d.png",
     .items = "Dressup_Turban%d.png",
     .count = 7,
     .target = T::Turban},
    {.thumbs = "Dressup_MouseClothThumb%d.png",
     .items = "Dressup_MouseCloth%d.png",
     .count = 5,
     .target = T::MouseCloth},
}};

// Eleven slots cover the longest categories, dresses and necklaces, with 11 items each.
constexpr decor::FrameSetup kFrame{
    .categoryThumbs = "Dressup_MainThumb%d.png",
    .categories = kCategories,
    .slotThumbs = "Dressup_NecklessThumb%d.png",
    .slots = 11,
    .logTouches = false,
};

constexpr const char* kFlamePlist = "candleFire1 (2).plist";
// flame(i) counts from 1, so flame(1) is the particle system at {361, 55}.
constexpr std::array<eng::Vec2, T::kFlameCount> kFlames = {{
    {361, 55},
    {373, 50},
    {411, 48},
    {420, 38},
    {380, 34},
    {318, 35},
    {305, 42},
    {331, 48},
}};

// A blink: wait, closed eyes for 0.2 s, open again; repeated without end.
struct Blink {
    // Its kPicture row starts hidden, so the first wait already shows open eyes.
    T::Target eyes;
    float wait;  // seconds with open eyes
};
// With the blink included the cycles last 2.2 s and 2.4 s, so the idol and the mouse drift out of
// step and begin a cycle together only every 26.4 s (12 and 11 cycles).
constexpr std::array<Blink, 2> kBlinks = {{
    {.eyes = T::ClosedEyes, .wait = 2.0f},
    {.eyes = T::MouseClosedEyes, .wait = 2.2f},
}};
constexpr float kBlinkSeconds = 0.2f;

constexpr float kTailFrameSeconds = 0.2f;
constexpr float kHandFrameSeconds = 0.3f;
}  // namespace

bool Dressup::init() {
    if (!beginDecoration(kFrame)) return false;

    // startIdleAnimations() and applyItem() dereference these pointers without a null check, so a
    // picture that cannot be created ends init() here.
    for (size_t i = 0; i < kPicture.size(); ++i) {
        pictures[i] = addPicture(kPicture[i]);
        if (!pictures[i]) return false;
    }

    for (size_t i = 0; i < kFlames.size(); ++i) {
        flames[i] = eng::ParticleSystem::create(kFlamePlist);
        if (!flames[i]) return false;
        flames[i]->setPosition(at(kFlames[i]));
        // z-order 0 keeps the flames below the z-order 1 pictures, such as the face.
        addChild(flames[i], 0);
    }

    startIdleAnimations();
    return finishDecoration();
}

void Dressup::startIdleAnimations() {
    for (const Blink& blink : kBlinks) {
        pictures[blink.eyes]->runAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::DelayTime::create(blink.wait), eng::Show::create(),
                                   eng::DelayTime::create(kBlinkSeconds), eng::Hide::create()})));
    }
    // The list begins and ends with picture 1, so across the repeat that picture stays for 0.4 s;
    // a whole swing takes 5 x 0.2 = 1 s.
    const std::vector<std::string> tail = {"Dressup_MouseTail1.png", "Dressup_MouseTail2.png",
                                           "Dressup_MouseTail3.png", "Dressup_MouseTail2.png",
                                           "Dressup_MouseTail1.png"};
    pictures[MouseTail]->runAction(
        eng::RepeatForever::create(eng::Animate::create(tail, kTailFrameSeconds)));
    // The sprite is created with picture 1, so the wave starts with picture 2; one round takes 0.6
    // s.
    const std::vector<std::string> wave = {"Dressup_MouseHand2.png", "Dressup_MouseHand1.png"};
    pictures[MouseHand]->runAction(
        eng::RepeatForever::create(eng::Animate::create(wave, kHandFrameSeconds)));
}

// Gives null for an index outside 0..21, for example kTargets itself, and before init() has filled
// the array.
eng::Sprite* Dressup::targetSprite(int target) const {
    return target >= 0 && target < kTargets ? pictures[size_t(target)] : nullptr;
}

// For n = 10 the row's target is Turban: that sprite is changed to item k and the crown is hidden.
// For n = 9 it is the other way round; other categories reach neither hiding line.
void Dressup::applyItem(int n, int k) {
    changeItem(targetSprite(categoryRow(n).target), n, k);
    if (n == kCrownCategory) pictures[Turban]->setVisible(false);
    if (n == kTurbanCategory) pictures[Crown]->setVisible(false);
}
