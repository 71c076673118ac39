// The frame of the four decoration scenes (TempleInside, TempleOutSide, Dressup, ThaliView): a
// picture of stacked item sprites, a category strip down the left edge and an item strip that
// slides in when a category is chosen, both paged five thumbs at a time; a picked item swaps a
// sprite of the picture, and once every required category has had a pick the scene gives its
// completion reward once.
//
//     class TempleInside : public DecorationScene<TempleInside> {
//     public:
//         static constexpr std::string_view kClassName = "TempleInside";
//         bool init() override;                       // beginDecoration, picture, finishDecoration
//         eng::Sprite* targetSprite(int target);      // the sprite a category's picks change
//     };
//
// A scene describes itself with a decor::FrameSetup (categories, families, counts, numbering) and
// may replace a step of the frame by declaring a public member of the same name, which the frame
// calls through the scene's own type (no virtual calls): openCategory (what a category thumb
// opens), applyItem (what a pick changes), onKeyReleased (the back key).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ActivitySkeleton.h"
#include "GameGlobals.h"
#include "engine/Actions.h"
#include "engine/Audio.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Sprite.h"

namespace decor {

inline constexpr int kPageSize = 5;          // thumbs per page of either strip
inline constexpr int kMaxSlots = 12;         // entries of the slot table, so thumbs per strip
inline constexpr int kMaxCategories = 12;    // categories of the largest scene
inline constexpr uint8_t kActive = 255;      // a Prev / Next / thumb that may be hit
inline constexpr uint8_t kDimmed = 150;      // a Prev / Next at the end of its pages
inline constexpr float kOffScreenX = -1000;  // where a strip waits while the other one shows
inline constexpr const char* kButtonSound = "Button_Click.mp3";
inline constexpr const char* kPickSound = "tap.mp3";
inline constexpr const char* kPanelPicture = "TS_Panel.png";
inline constexpr const char* kPrevPicture = "TS_Prev.png";
inline constexpr const char* kNextPicture = "TS_Next.png";
inline constexpr const char* kClosePicture = "TS_Close.png";

// One category of a scene; category n is entry n - 1 of the scene's table.
struct Category {
    const char* thumbs = nullptr;  // thumb family ("..%d.png"); null: opens no item panel
    const char* items = nullptr;   // item family ("..%d.png")
    int count = 0;                 // items (and thumbs) in both families
    int first = 1;                 // number of the first picture of both families: 0 or 1
    bool required = true;          // a pick here is needed for the completion reward
    int target = 0;                // the scene's own index of the sprite that picks change
};

// What a scene tells the frame about itself.
struct FrameSetup {
    const char* categoryThumbs = nullptr;  // category thumb family, numbered 1..C
    std::span<const Category> categories;  // C entries
    const char* slotThumbs = nullptr;      // the item slots are created from it, 1..slots
    int slots = 0;                         // item slots S (the largest category's count)
    eng::Vec2 panelAt{50, 329};            // the strips' panel picture (design point)
    const char* pickSound = kPickSound;    // null: picks are silent
    bool logTouches = true;                // touch ends write the touch point to the log
};

// A sprite of a scene's picture, as a table row.
struct Picture {
    const char* picture = nullptr;
    eng::Vec2 at;     // design point
    float scale = 1;  // times (sx, sy)
    int z = 0;
    bool hidden = false;
};

// The family's picture number n ("TiView_Bell%d.png", 3 -> "TiView_Bell3.png").
std::string numbered(std::string_view family, int n);
// Two numbers, in order ("OSView_Cloud%d_%d.png", 4, 2 -> "OSView_Cloud4_2.png").
std::string numbered(std::string_view family, int a, int b);
// Pages of a strip holding `thumbs` thumbs: ceil(thumbs / 5), at least 1.
int pageCount(int thumbs);
// The design slot positions shared by both strips; slot k (from 1) is entry k - 1.
const std::array<eng::Vec2, kMaxSlots>& slotPositions();
// A button or thumb pulse: scale to 0.8 in `down` s, then to 1.0 in `up` s.
eng::Action* pulse(float down, float up);
// Shows page `page` of a strip: every thumb shrinks to 0 in 0.2 s; those of the page then grow
// to scale 1.0 in 0.3 s (elastic out).
void animatePage(std::span<eng::Sprite* const> thumbs, int page);
// Prev dimmed on the first page, Next dimmed on the last, both active otherwise.
void dimArrows(eng::Sprite* prev, eng::Sprite* next, int page, int pages);
// A button may be hit at `p`: in its box, at opacity 255 and running no action.
bool buttonHit(const eng::Sprite* button, eng::Vec2 p);
// Shows nothing and has an empty box (a slot beyond its category's count).
void clearPicture(eng::Sprite* sprite);

}  // namespace decor

template <typename T>
class DecorationScene : public ActivityLayer<T> {
  public:
    void update(float) override {}

    void showNextPrev();     // shows category page mainPage
    void showSubNextPrev();  // shows item page subPage
    void resetThumbs();      // prepares the item strip for `category`

    void onTouchesBegan(const eng::Touches& touches);
    void onTouchesMoved(const eng::Touches&) {}
    void onTouchesEnded(const eng::Touches& touches);

    // --- Steps a scene may replace (declare a public member of the same name) -------------
    // What a hit category thumb opens: the item strip slides in, prepared for `category`.
    void openCategory(int n) {
        (void)n;
        showItemPanel();
    }
    // What picking item k (from 1) of category n changes: the frame's rule on the category's
    // target, T::targetSprite(Category::target).
    void applyItem(int n, int k) { changeItem(self().targetSprite(categoryRow(n).target), n, k); }

    // --- Looking (tests) ---------------------------------------------------------------------
    int getCategory() const { return category; }
    int getMainPage() const { return mainPage; }
    int getSubPage() const { return subPage; }
    int getItemCount() const { return itemCount; }
    bool isCategoryUsed(int n) const { return n >= 1 && n <= kCategoryCap && categoryUsed[n]; }
    bool completed() const { return isCompleted; }
    eng::Layer* mainPanelLayer() const { return mainPanel; }
    eng::Layer* subPanelLayer() const { return subPanel; }
    eng::Sprite* mainThumb(int k) const {
        return k >= 1 && k <= categoryCount() ? mainThumbs[k - 1] : nullptr;
    }
    eng::Sprite* subThumb(int k) const {
        return k >= 1 && k <= slotCount() ? subThumbs[k - 1] : nullptr;
    }
    eng::Sprite* mainPrev() const { return mainPrevBtn; }
    eng::Sprite* mainNext() const { return mainNextBtn; }
    eng::Sprite* subPrev() const { return subPrevBtn; }
    eng::Sprite* subNext() const { return subNextBtn; }
    eng::Sprite* subClose() const { return subCloseBtn; }

  protected:
    // The skeleton's first steps (beginActivity) and the scene's description.
    bool beginDecoration(const decor::FrameSetup& frameSetup);
    // The two strips, above everything of the picture, then the skeleton's last steps.
    bool finishDecoration();

    // A picture sprite from its table row, added to this layer.
    eng::Sprite* addPicture(const decor::Picture& row);
    // The frame's rule for a pick: event burst at the target after 0.1 s, the target shows item
    // k of category n's family, the target is made visible.
    void changeItem(eng::Sprite* target, int n, int k);
    void showItemPanel();      // category strip out, item strip in (2 s), resetThumbs at once
    void showCategoryPanel();  // the reverse
    const decor::Category& categoryRow(int n) const { return setup->categories[size_t(n - 1)]; }
    eng::Vec2 at(eng::Vec2 design) const { return {design.x * this->sx, design.y * this->sy}; }
    int categoryCount() const { return setup ? int(setup->categories.size()) : 0; }
    int slotCount() const { return setup ? setup->slots : 0; }

    static constexpr int kCategoryCap = decor::kMaxCategories;

    int category = 0;  // from 1; 0 until the first choice
    int mainPage = 0;
    int subPage = 0;
    int itemCount = 0;
    std::array<bool, kCategoryCap + 1> categoryUsed{};  // by category number (entry 0 unused)
    bool isCompleted = false;
    std::array<eng::Vec2, decor::kMaxSlots> thumbPos{};  // window points of the slots
    const decor::FrameSetup* setup = nullptr;            // static data of the scene

    // Children of this layer (or of its strips); not owned.
    eng::Layer* mainPanel = nullptr;
    eng::Layer* subPanel = nullptr;
    eng::Sprite* mainPrevBtn = nullptr;
    eng::Sprite* mainNextBtn = nullptr;
    eng::Sprite* subPrevBtn = nullptr;
    eng::Sprite* subNextBtn = nullptr;
    eng::Sprite* subCloseBtn = nullptr;
    std::array<eng::Sprite*, decor::kMaxSlots> mainThumbs{};
    std::array<eng::Sprite*, decor::kMaxSlots> subThumbs{};

  private:
    T& self() { return static_cast<T&>(*this); }
    eng::Layer* buildPanel(bool withClose, eng::Sprite*& prev, eng::Sprite*& next);
    eng::Sprite* addThumb(eng::Layer* panel, const std::string& picture, int k);
    bool itemPanelTouch(eng::Vec2 p);
    void categoryPanelTouch(eng::Vec2 p);
    void pickItem(int k);
    void pauseInput(float seconds);
};

// --- The frame's steps ---------------------------------------------------------------------

template <typename T>
bool DecorationScene<T>::beginDecoration(const decor::FrameSetup& frameSetup) {
    if (!this->beginActivity()) return false;
    const int categories = int(frameSetup.categories.size());
    if (!frameSetup.categoryThumbs || !frameSetup.slotThumbs || categories < 1 ||
        categories > decor::kMaxCategories || frameSetup.slots < 1 ||
        frameSetup.slots > decor::kMaxSlots) {
        eng::log::error(T::kClassName, "decoration frame: %d categories, %d slots not supported",
                        categories, frameSetup.slots);
        return false;
    }
    setup = &frameSetup;
    for (size_t i = 0; i < thumbPos.size(); ++i) thumbPos[i] = at(decor::slotPositions()[i]);
    return true;
}

template <typename T>
bool DecorationScene<T>::finishDecoration() {
    mainPanel = buildPanel(false, mainPrevBtn, mainNextBtn);
    if (!mainPanel) return false;
    this->addChild(mainPanel, 0);
    for (int k = 1; k <= categoryCount(); ++k) {
        mainThumbs[size_t(k - 1)] =
            addThumb(mainPanel, decor::numbered(setup->categoryThumbs, k), k);
        if (!mainThumbs[size_t(k - 1)]) return false;
    }

    subPanel = buildPanel(true, subPrevBtn, subNextBtn);
    if (!subPanel) return false;
    subPanel->setPosition(decor::kOffScreenX, 0);
    this->addChild(subPanel, 0);
    for (int k = 1; k <= slotCount(); ++k) {
        subThumbs[size_t(k - 1)] = addThumb(subPanel, decor::numbered(setup->slotThumbs, k), k);
        if (!subThumbs[size_t(k - 1)]) return false;
    }

    this->finishActivity();
    return true;
}

template <typename T>
eng::Layer* DecorationScene<T>::buildPanel(bool withClose, eng::Sprite*& prev, eng::Sprite*& next) {
    eng::Layer* panel = eng::Layer::create();
    if (!panel) return nullptr;
    panel->setPosition(0, 0);
    auto button = [&](const char* picture, eng::Vec2 design, uint8_t opacity) {
        eng::Sprite* sprite = eng::Sprite::create(picture);
        if (!sprite) return sprite;
        sprite->setPosition(at(design));
        sprite->setScale(this->sx, this->sy);
        sprite->setOpacity(opacity);
        panel->addChild(sprite, 0);
        return sprite;
    };
    if (!button(decor::kPanelPicture, setup->panelAt, decor::kActive)) return nullptr;
    prev = button(decor::kPrevPicture, {50, 548}, decor::kDimmed);
    next = button(decor::kNextPicture, {46, 106}, decor::kActive);
    if (!prev || !next) return nullptr;
    if (withClose) {
        subCloseBtn = button(decor::kClosePicture, {95, 557}, decor::kActive);
        if (!subCloseBtn) return nullptr;
    }
    return panel;
}

template <typename T>
eng::Sprite* DecorationScene<T>::addThumb(eng::Layer* panel, const std::string& picture, int k) {
    eng::Sprite* thumb = eng::Sprite::create(picture);
    if (!thumb) return nullptr;
    thumb->setScale(0);
    panel->addChild(thumb, 0);
    thumb->setPosition(thumbPos[size_t(k - 1)]);
    if (k <= decor::kPageSize) thumb->setScale(this->sx, this->sy);
    return thumb;
}

template <typename T>
eng::Sprite* DecorationScene<T>::addPicture(const decor::Picture& row) {
    eng::Sprite* sprite = eng::Sprite::create(row.picture);
    if (!sprite) return nullptr;
    sprite->setPosition(at(row.at));
    sprite->setScale(row.scale * this->sx, row.scale * this->sy);
    sprite->setVisible(!row.hidden);
    this->addChild(sprite, row.z);
    return sprite;
}

// --- Touches ---------------------------------------------------------------------------------

template <typename T>
void DecorationScene<T>::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow || !setup) return;
    const eng::Vec2 p = this->touchPoint(touches);
    // A strip reacts only while it stands exactly in place, so nothing reacts during a switch.
    if (subPanel->getPositionX() == 0) itemPanelTouch(p);
    if (mainPanel->getPositionX() == 0) categoryPanelTouch(p);
}

template <typename T>
bool DecorationScene<T>::itemPanelTouch(eng::Vec2 p) {
    auto& audio = eng::Audio::get();
    if (decor::buttonHit(subPrevBtn, p)) {
        audio.playEffect(decor::kButtonSound);
        subPrevBtn->runAction(decor::pulse(0.1f, 0.1f));
        --subPage;
        showSubNextPrev();
    } else if (decor::buttonHit(subNextBtn, p)) {
        audio.playEffect(decor::kButtonSound);
        subNextBtn->runAction(decor::pulse(0.1f, 0.1f));
        ++subPage;
        showSubNextPrev();
    } else if (subCloseBtn->getBoundingBox().containsPoint(p) &&
               subCloseBtn->getNumberOfRunningActions() == 0) {
        audio.playEffect(decor::kButtonSound);
        subCloseBtn->runAction(decor::pulse(0.1f, 0.1f));
        showCategoryPanel();
    }
    // Slots at scale 0 and cleared slots have empty boxes and are never hit.
    for (int k = 1; k <= slotCount(); ++k) {
        if (subThumbs[size_t(k - 1)]->getBoundingBox().containsPoint(p)) {
            pickItem(k);
            return true;
        }
    }
    return false;
}

template <typename T>
void DecorationScene<T>::categoryPanelTouch(eng::Vec2 p) {
    auto& audio = eng::Audio::get();
    if (decor::buttonHit(mainPrevBtn, p)) {
        audio.playEffect(decor::kButtonSound);
        mainPrevBtn->runAction(decor::pulse(0.2f, 0.3f));
        --mainPage;
        showNextPrev();
    } else if (decor::buttonHit(mainNextBtn, p)) {
        audio.playEffect(decor::kButtonSound);
        mainNextBtn->runAction(decor::pulse(0.2f, 0.3f));
        ++mainPage;
        showNextPrev();
    }
    for (int k = 1; k <= categoryCount(); ++k) {
        eng::Sprite* thumb = mainThumbs[size_t(k - 1)];
        if (thumb->getOpacity() != decor::kActive || !thumb->getBoundingBox().containsPoint(p))
            continue;
        audio.playEffect(decor::kButtonSound);
        category = k;
        thumb->runAction(decor::pulse(0.1f, 0.1f));
        self().openCategory(k);
        return;
    }
}

template <typename T>
void DecorationScene<T>::onTouchesEnded(const eng::Touches& touches) {
    if (!setup) return;
    const eng::Vec2 p = this->touchPoint(touches);
    if (setup->logTouches) skeleton::logTouch(T::kClassName, p);
    if (isCompleted) return;
    for (int n = 1; n <= categoryCount(); ++n)
        if (categoryRow(n).required && !categoryUsed[size_t(n)]) return;
    this->particle->showParticle({512 * this->sx, 384 * this->sy}, true, 0.2f);
    this->settingPanel->level_btn_effect();
    this->settingPanel->Setting_btn_effect_Open();
    isCompleted = true;
}

// --- Strips and picks --------------------------------------------------------------------------

template <typename T>
void DecorationScene<T>::showItemPanel() {
    mainPanel->runAction(eng::EaseBackIn::create(eng::MoveTo::create(1, {decor::kOffScreenX, 0})));
    subPanel->runAction(eng::Sequence::create(
        {eng::DelayTime::create(1), eng::EaseBackOut::create(eng::MoveTo::create(1, {0, 0}))}));
    resetThumbs();
}

template <typename T>
void DecorationScene<T>::showCategoryPanel() {
    subPanel->runAction(eng::EaseBackIn::create(eng::MoveTo::create(1, {decor::kOffScreenX, 0})));
    mainPanel->runAction(eng::Sequence::create(
        {eng::DelayTime::create(1), eng::EaseBackOut::create(eng::MoveTo::create(1, {0, 0}))}));
}

template <typename T>
void DecorationScene<T>::pickItem(int k) {
    if (category < 1 || category > categoryCount()) return;
    if (setup->pickSound) eng::Audio::get().playEffect(setup->pickSound);
    subThumbs[size_t(k - 1)]->runAction(decor::pulse(0.1f, 0.1f));
    pauseInput(0.2f);
    categoryUsed[size_t(category)] = true;
    self().applyItem(category, k);
}

template <typename T>
void DecorationScene<T>::changeItem(eng::Sprite* target, int n, int k) {
    if (!target || n < 1 || n > categoryCount()) return;
    const decor::Category& c = categoryRow(n);
    if (!c.items || k < 1 || k > c.count) return;
    this->particle->showParticle(target->getPosition(), false, 0.1f);
    target->setTexture(decor::numbered(c.items, k - 1 + c.first));
    target->setVisible(true);
}

// Each pause lasts its whole length from now: a release still pending from an earlier pause
// (held by the back key and handed back by the exit popup's "no") is replaced, not kept.
template <typename T>
void DecorationScene<T>::pauseInput(float seconds) {
    this->TouchOff();
    this->unschedule("TouchOn");
    this->scheduleOnce([this] { this->TouchOn(); }, seconds, "TouchOn");
}

template <typename T>
void DecorationScene<T>::showNextPrev() {
    pauseInput(0.6f);
    decor::dimArrows(mainPrevBtn, mainNextBtn, mainPage, decor::pageCount(categoryCount()));
    decor::animatePage({mainThumbs.data(), size_t(categoryCount())}, mainPage);
}

template <typename T>
void DecorationScene<T>::showSubNextPrev() {
    pauseInput(0.6f);
    decor::dimArrows(subPrevBtn, subNextBtn, subPage, decor::pageCount(itemCount));
    decor::animatePage({subThumbs.data(), size_t(slotCount())}, subPage);
}

template <typename T>
void DecorationScene<T>::resetThumbs() {
    subPrevBtn->setOpacity(decor::kDimmed);
    subNextBtn->setOpacity(decor::kActive);
    subPage = 0;
    for (int k = 1; k <= slotCount(); ++k) {
        eng::Sprite* slot = subThumbs[size_t(k - 1)];
        slot->setScale(0);
        if (k <= decor::kPageSize) slot->setScale(this->sx, this->sy);
    }
    if (category < 1 || category > categoryCount()) return;
    const decor::Category& c = categoryRow(category);
    itemCount = c.thumbs ? c.count : 0;
    // A family holds only its count of pictures: the slots beyond it are cleared, not loaded.
    for (int k = 1; k <= slotCount(); ++k) {
        eng::Sprite* slot = subThumbs[size_t(k - 1)];
        if (k <= itemCount)
            slot->setTexture(decor::numbered(c.thumbs, k - 1 + c.first));
        else
            decor::clearPicture(slot);
    }
    if (itemCount <= decor::kPageSize) subNextBtn->setOpacity(decor::kDimmed);
}
