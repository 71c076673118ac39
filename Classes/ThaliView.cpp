/*
 * Decorates the thali with two kinds of input. A picked item goes through applyItem, which changes
 * a sprite's picture or, for the centre design, replaces the sprite. A slider value goes through
 * valueChangedCallback, which uses the current category to decide which stored hue and which
 * sprite it belongs to. openCategory links the two: it moves the slider in or out and loads the
 * hue stored for that category, so init must have built the slider before a category opens.
 */
#include "ThaliView.h"

#include "LevelRoutes.h"
#include "engine/Director.h"

namespace {
using decor::Category;
using T = ThaliView;

// The thali, back to front; hue sprites turn with the slider.
struct Element {
    const char* picture;
    eng::Vec2 at;  // design point
    // Built as a SpriteWithHue; without this flag hueSprite() returns null for the element.
    bool hueSprite = false;
    // Starts invisible: the back design and both rims do, so the thali opens without them.
    bool hidden = false;
    // Applied only when hueSprite is set.
    float hue = 0;  // radians
};
constexpr std::array<Element, T::kTargets> kPicture = {{
    {.picture = "ThaliView_Bg.png", .at = {512, 384}, .hueSprite = true},
    {.picture = "ThaliView_BackDesign2.png", .at = {576, 345}, .hidden = true},
    {.picture = "ThaliView_Thali.png", .at = {575, 337}, .hueSprite = true},
    {.picture = "ThaliView_ColorDesign1.png", .at = {571, 340}, .hidden = true},
    {.picture = "ThaliView_CenterDesign3.png", .at = {570, 336}, .hueSprite = true},
    {.picture = "ThaliView_WhiteDesign8.png", .at = {572, 338}, .hueSprite = true, .hidden = true},
    {.picture = "ThaliView_Flower1.png", .at = {569, 326}},
    {.picture = "ThaliView_Chokha1.png", .at = {575, 480}},
    {.picture = "ThaliView_Diva7.png", .at = {574, 555}},
    {.picture = "ThaliView_Sticks.png", .at = {564, 164}, .hueSprite = true, .hue = 3.42429f},
}};
// Shared by the category row and replaceCenterDesign, so both name the same pictures.
constexpr const char* kCenterFamily = "ThaliView_CenterDesign%d.png";

// The two rims, white here and coloured below: a pick in one category hides the sprite of the
// other.
constexpr int kWhiteDesignCategory = 4;
constexpr int kColourDesignCategory = 6;
// Categories 2 and 9 are colours only: no item strip, never required.
constexpr std::array<Category, 9> kCategories = {{
    {.thumbs = "ThaliView_FlowerThumb%d.png",
     .items = "ThaliView_Flower%d.png",
     .count = 8,
     .target = T::Flower},
    {.required = false, .target = T::Thali},
    {.thumbs = "ThaliView_BackThumb%d.png",
     .items = "ThaliView_BackDesign%d.png",
     .count = 6,
     .target = T::BackDesign},
    {.thumbs = "ThaliView_WhiteThumb%d.png",
     .items = "ThaliView_WhiteDesign%d.png",
     .count = 12,
     .target = T::WhiteDesign},
    {.thumbs = "ThaliView_DivaThumb%d.png",
     .items = "ThaliView_Diva%d.png",
     .count = 6,
     .target = T::Diva},
    {.thumbs = "ThaliView_ColorThumb%d.png",
     .items = "ThaliView_ColorDesign%d.png",
     .count = 10,
     .target = T::ColorDesign},
    {.thumbs = "ThaliView_CenterThumb%d.png",
     .items = kCenterFamily,
     .count = 7,
     .target = T::CenterDesign},
    {.thumbs = "ThaliView_ChokhaThumb%d.png",
     .items = "ThaliView_Chokha%d.png",
     .count = 8,
     .target = T::Chokha},
    {.required = false, .target = T::Sticks},
}};

// The 12 slots equal the largest count in the table, that of the white designs.
constexpr decor::FrameSetup kFrame{
    .categoryThumbs = "ThaliView_MainThumb%d.png",
    .categories = kCategories,
    .slotThumbs = "ThaliView_WhiteThumb%d.png",
    .slots = 12,
    .panelAt = {52, 329},
    .pickSound = nullptr,
};

// The colour slider: a turned track whose value is the hue in radians.
constexpr const char* kSliderTrack = "color_bar_2.png";
constexpr const char* kSliderProgress = "color_bar_2.png";
constexpr const char* kSliderThumb = "bar.png";
constexpr int kSliderZ = 20;
constexpr float kSliderRotation = 90;
// The stored hues start at 0, below this range, so the slider stands at 0.3 for a hue that was
// never set.
constexpr float kSliderMin = 0.3f;
constexpr float kSliderMax = 5.6f;
constexpr eng::Vec2 kSliderIn = {987, 290};    // design
constexpr eng::Vec2 kSliderOut = {1200, 290};  // design, off-screen
constexpr float kSliderDelay = 0.1f;
constexpr float kSliderMoveSeconds = 0.3f;

constexpr float kLeaveFade = 0.5f;

// Category 7 is the mixed case: it has an item strip and the slider, while 2 and 9 have the slider
// alone.
constexpr bool isColourCategory(int n) {
    return n == T::kThaliColour || n == T::kCentreDesign || n == T::kSticksColour;
}
}  // namespace

bool ThaliView::init() {
    if (!beginDecoration(kFrame)) return false;

    for (size_t i = 0; i < kPicture.size(); ++i) {
        const Element& e = kPicture[i];
        eng::Sprite* sprite = nullptr;
        if (e.hueSprite) {
            // Kept in its own type until the hue is set, since a plain Sprite pointer would not
            // offer setHue. A failed load of either kind is caught by the one null test below.
            SpriteWithHue* h = SpriteWithHue::create(e.picture);
            if (h) h->setHue(e.hue);
            sprite = h;
        } else {
            sprite = eng::Sprite::create(e.picture);
        }
        if (!sprite) return false;
        sprite->setPosition(at(e.at));
        sprite->setScale(sx, sy);
        sprite->setVisible(!e.hidden);
        addChild(sprite, 0);
        pictures[i] = sprite;

        // The slider is created right after the background, but its z-order of 20 keeps it above
        // the pictures, which are all at 0.
        if (i == Background) {
            slider = eng::Slider::create(kSliderTrack, kSliderProgress, kSliderThumb);
            if (!slider) return false;
            slider->setRotation(kSliderRotation);
            slider->setMinimumValue(kSliderMin);
            slider->setMaximumValue(kSliderMax);
            slider->setValue(0);  // clamped to the minimum; nothing listens yet
            slider->setScale(sx, sy);
            slider->setPosition(at(kSliderOut));
            addChild(slider, kSliderZ);
            // Attached after the range and the start value, so the clamped 0.3 is not reported and
            // lastSliderValue stays 0 until the slider is really used.
            slider->setOnValueChanged([this](eng::Slider* s) { valueChangedCallback(s); });
            // Part of the scene: a drag that begins under the exit popup does not recolour.
            skeleton::ignoreTouchesBegunUnderPopup(slider);
        }
    }

    return finishDecoration();
}

eng::Sprite* ThaliView::targetSprite(int target) const {
    return target >= 0 && target < kTargets ? pictures[size_t(target)] : nullptr;
}

// Null for a plain sprite such as Diva as well as for a target out of range, because the cast
// passes a null pointer through. Callers test the result.
SpriteWithHue* ThaliView::hueSprite(int target) const {
    return dynamic_cast<SpriteWithHue*>(targetSprite(target));
}

void ThaliView::openCategory(int n) {
    if (n != kThaliColour && n != kSticksColour) showItemPanel();
    const eng::Vec2 to = at(isColourCategory(n) ? kSliderIn : kSliderOut);
    // The slider arrives or is gone 0.4 s after the choice: 0.1 s of waiting and 0.3 s of travel.
    slider->runAction(eng::Sequence::create(
        {eng::DelayTime::create(kSliderDelay), eng::MoveTo::create(kSliderMoveSeconds, to)}));
    // The value is set at once, not after the move, so the slider already shows the stored hue as
    // it slides in.
    if (n == kThaliColour) slider->setValue(thaliHue);
    if (n == kCentreDesign) slider->setValue(centerHue);
    if (n == kSticksColour) slider->setValue(sticksHue);
}

void ThaliView::valueChangedCallback(eng::Slider* sender) {
    if (!sender) return;
    const float value = sender->getValue();
    // Recorded for every category, even one without a colour, where no sprite is turned.
    lastSliderValue = value;
    if (category == kThaliColour) {
        thaliHue = value;
        if (SpriteWithHue* thali = hueSprite(Thali)) thali->setHue(value);
    } else if (category == kCentreDesign) {
        centerHue = value;
        // Looked up for each value, because a centre pick puts another sprite in this place.
        if (SpriteWithHue* centre = hueSprite(CenterDesign)) centre->setHue(value);
    } else if (category == kSticksColour) {
        sticksHue = value;
        if (SpriteWithHue* sticks = hueSprite(Sticks)) sticks->setHue(value);
    }
}

void ThaliView::applyItem(int n, int k) {
    // The centre bypasses changeItem: its replacement has to be a SpriteWithHue again, or the
    // slider could no longer turn it.
    if (n == kCentreDesign) {
        replaceCenterDesign(k);
        return;
    }
    changeItem(targetSprite(categoryRow(n).target), n, k);
    if (n == kWhiteDesignCategory) pictures[ColorDesign]->setVisible(false);
    if (n == kColourDesignCategory) pictures[WhiteDesign]->setVisible(false);
}

// The new centre starts at hue 0; the stored centre hue comes back with the slider's next value.
void ThaliView::replaceCenterDesign(int k) {
    const Category& c = categoryRow(kCentreDesign);
    // Items run from 1 to 7; with 0 or 8 the present centre stays.
    if (k < 1 || k > c.count) return;
    // Created before the old centre is removed, so a picture that fails to load leaves the old one
    // standing.
    SpriteWithHue* centre = SpriteWithHue::create(decor::numbered(kCenterFamily, k));
    if (!centre) return;
    // The layer may free the old sprite here, so the stored pointer must not be used until it is
    // overwritten below.
    if (pictures[CenterDesign]) pictures[CenterDesign]->removeFromParent();
    centre->setScale(sx, sy);
    addChild(centre, 0);
    // Must come before showParticle, which takes its place from this sprite.
    centre->setPosition(at(kPicture[CenterDesign].at));
    pictures[CenterDesign] = centre;
    particle->showParticle(centre->getPosition(), false, 0.1f);
}

void ThaliView::onKeyReleased(eng::KeyCode code) {
    if (code != eng::KeyCode::Back) return;
    pauseForExitPopup();
    eng::Director::get().replaceScene(routes::levelMapScene(), kLeaveFade);
}
