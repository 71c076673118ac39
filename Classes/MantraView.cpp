/*
 * Runs a picture book whose state is the page number plus the visibility and opacity of its
 * sprites. init creates the sprites from a table indexed by Part. A touch is offered to openBook,
 * turnBack and turnForward until one accepts it. A turn changes the page number and the arrows at
 * once, plays the covering animation and swaps the page picture shortly before that animation
 * ends. The animation sprite also acts as the lock that holds back further turns.
 */
#include "MantraView.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "GameGlobals.h"
#include "engine/Actions.h"
#include "engine/Audio.h"

namespace {

using Part = MantraView::Part;

// --- Layout (design units) --------------------------------------------------------------------

struct Picture {
    std::string_view picture;
    eng::Vec2 at;
    float scale = 0;  // 0: (sx, sy); otherwise this scale on both axes, unscaled by sx, sy
    bool mirrored = false;
    bool hidden = false;
    uint8_t opacity = 255;
};

// In the order of MantraView::Part.
constexpr Picture kPicture[] = {
    {.picture = "MantraView_Bg.png", .at = {512, 384}},
    {.picture = "Mantra_CloseBook.png", .at = {593, 344}},
    {.picture = "Mantra_OpenBook.png", .at = {515, 343}, .hidden = true},
    {.picture = "MantraView_Page1.png", .at = {498, 363}, .hidden = true},
    {.picture = "NextBtn.png",
     .at = {33, 323},
     .scale = 0.7f,
     .mirrored = true,
     .hidden = true,
     .opacity = 150},
    {.picture = "NextBtn.png", .at = {991, 323}, .scale = 0.7f, .hidden = true},
    {.picture = "MantraView_PageAnim1.png", .at = {510, 318}, .hidden = true},
};

// Opacity doubles as the enabled state: canTap accepts an arrow at exactly this value, so fading
// an arrow also disables it.
constexpr uint8_t kActive = 255;
constexpr uint8_t kDimmed = 150;

constexpr const char* kPageFormat = "MantraView_Page%d.png";
constexpr const char* kTurnFrames[] = {
    "MantraView_PageAnim1.png", "MantraView_PageAnim2.png", "MantraView_PageAnim3.png",
    "MantraView_PageAnim4.png", "MantraView_PageAnim5.png",
};

// --- Sounds and timings (seconds) ---------------------------------------------------------------

constexpr const char* kClickSound = "Button_Click.mp3";
constexpr const char* kChant = "Vakratunda-Mahakaya.mp3";
constexpr float kChantVolume = 0.2f;
constexpr float kTurnFrame = 0.1f;
constexpr float kNewPageAfter = 0.4f;  // while the 0.5 s turn still covers the book

// Page 11 gives "MantraView_Page11.png", 21 characters, well within the buffer.
std::string pagePicture(int page) {
    char name[40];
    std::snprintf(name, sizeof name, kPageFormat, page);
    return name;
}

}  // namespace

bool MantraView::init() {
    if (!beginActivity()) return false;

    // Checks the number of entries but not their order; a row out of step with Part would put the
    // wrong picture behind a name.
    static_assert(std::size(kPicture) == size_t(Part::Count));
    for (size_t i = 0; i < std::size(kPicture); ++i) {
        const Picture& pic = kPicture[i];
        eng::Sprite* sprite = eng::Sprite::create(pic.picture);
        sprite->setPosition(pic.at.x * sx, pic.at.y * sy);
        if (pic.scale > 0)
            sprite->setScale(pic.scale);
        else
            sprite->setScale(sx, sy);
        sprite->setFlippedX(pic.mirrored);
        sprite->setVisible(!pic.hidden);
        sprite->setOpacity(pic.opacity);
        addChild(sprite, 0);
        parts[i] = sprite;
    }
    page = 1;

    // After the settings panel, which stops the music while it is built.
    skeleton::playMusic(kChant, true, kChantVolume);

    finishActivity();
    return true;
}

void MantraView::update(float) {}

// --- Page turns
// -----------------------------------------------------------------------------------

void MantraView::pageTurn(bool forward) {
    // Copied into a vector because the backward turn reverses the frames in place.
    std::vector<std::string> frames(std::begin(kTurnFrames), std::end(kTurnFrames));
    if (!forward) std::reverse(frames.begin(), frames.end());
    // The turn lasts 5 x 0.1 = 0.5 s, and canTap refuses both arrows while it runs. This sprite
    // must therefore carry no lasting action, or the arrows would stay blocked.
    part(Part::PageAnim)
        ->runAction(eng::Sequence::create({eng::Show::create(),
                                           eng::Animate::create(std::move(frames), kTurnFrame),
                                           eng::Hide::create()}));
}

void MantraView::pageTurnEffect() {
    pageTurn(true);
}
void MantraView::pageTurnPrevEffect() {
    pageTurn(false);
}

// The page picture changes while the turn still covers the book; it reads the page then.
void MantraView::showPageLater() {
    // The background serves as a carrier for the timer and does not change. The swap comes at 0.4
    // s and the next turn is possible from 0.5 s, so the page number cannot move on before its
    // picture is set.
    part(Part::Bg)->runAction(
        eng::Sequence::create({eng::DelayTime::create(kNewPageAfter),
                               call([this] { part(Part::Page)->setTexture(pagePicture(page)); })}));
}

// --- Touches ------------------------------------------------------------------------------------

void MantraView::onTouchesBegan(const eng::Touches& touches) {
    if (isExitShow) return;
    const eng::Vec2 p = touchPoint(touches);
    // Stops at the first method that accepts the touch. Without this return, the tap that opens
    // the book could also hit the next arrow, which has just become visible and is fully opaque.
    if (openBook(p)) return;
    if (turnBack(p)) return;
    turnForward(p);
}

void MantraView::onTouchesEnded(const eng::Touches& touches) {
    skeleton::logTouch(kClassName, touchPoint(touches));
}

bool MantraView::openBook(eng::Vec2 p) {
    eng::Sprite* closed = part(Part::ClosedBook);
    // Nothing shows the closed book again, so this succeeds once per scene and later taps fall
    // through to the arrows.
    if (!closed->isVisible() || !closed->getBoundingBox().containsPoint(p)) return false;
    eng::Audio::get().playEffect(kClickSound);
    closed->setVisible(false);
    for (Part shown : {Part::OpenBook, Part::Page, Part::PrevArrow, Part::NextArrow})
        part(shown)->setVisible(true);
    part(Part::Page)->setTexture(pagePicture(page));
    // The page is still 1 here, so the back arrow appears dimmed, while the next arrow keeps the
    // full opacity from the table.
    part(Part::PrevArrow)->setOpacity(page == 1 ? kDimmed : kActive);
    return true;
}

// An arrow answers while it is shown, fully opaque, and no page turn is under way.
bool MantraView::canTap(Part arrow, eng::Vec2 p) const {
    eng::Sprite* sprite = part(arrow);
    return sprite->isVisible() && sprite->getOpacity() == kActive &&
           sprite->getBoundingBox().containsPoint(p) &&
           part(Part::PageAnim)->getNumberOfRunningActions() == 0;
}

bool MantraView::turnBack(eng::Vec2 p) {
    // The page test backs up the dimmed arrow, so the number cannot fall below 1.
    if (!canTap(Part::PrevArrow, p) || page <= 1) return false;
    eng::Audio::get().playEffect(kClickSound);
    --page;
    // Matters when leaving page 11, where the next arrow was dimmed; on other pages it changes
    // nothing.
    part(Part::NextArrow)->setOpacity(kActive);
    if (page == 1) part(Part::PrevArrow)->setOpacity(kDimmed);
    pageTurnPrevEffect();
    showPageLater();
    return true;
}

bool MantraView::turnForward(eng::Vec2 p) {
    if (!canTap(Part::NextArrow, p) || page >= kPages) return false;
    eng::Audio::get().playEffect(kClickSound);
    // Changed before showPageLater, whose delayed step reads it. From page 10 it becomes 11, the
    // next arrow dims, and the eleventh picture appears 0.4 s later.
    ++page;
    part(Part::PrevArrow)->setOpacity(kActive);
    if (page == kPages) part(Part::NextArrow)->setOpacity(kDimmed);
    pageTurnEffect();
    showPageLater();
    return true;
}
