#include "DecorationFrame.h"

namespace decor {
namespace {
// Five slots down the strip, then the same five again (second page), then the first two again
// (third page).
constexpr std::array<eng::Vec2, kMaxSlots> kSlots = {{
    {43, 496},
    {42, 415},
    {43, 333},
    {43, 252},
    {43, 170},
    {43, 496},
    {42, 415},
    {43, 333},
    {43, 252},
    {43, 170},
    {43, 496},
    {42, 415},
}};
constexpr float kShrinkSeconds = 0.2f;  // every thumb of a strip leaves
constexpr float kGrowSeconds = 0.3f;    // the new page's thumbs come in, after the shrink

// Replaces the first "%d" of `text` at or after `from` with `n`; returns where to go on.
size_t putNumber(std::string& text, size_t from, int n) {
    const size_t at = text.find("%d", from);
    if (at == std::string::npos) return from;
    const std::string digits = std::to_string(n);
    text.replace(at, 2, digits);
    return at + digits.size();
}
}  // namespace

std::string numbered(std::string_view family, int n) {
    std::string name(family);
    putNumber(name, 0, n);
    return name;
}

std::string numbered(std::string_view family, int a, int b) {
    std::string name(family);
    putNumber(name, putNumber(name, 0, a), b);
    return name;
}

int pageCount(int thumbs) {
    return thumbs <= kPageSize ? 1 : (thumbs + kPageSize - 1) / kPageSize;
}

const std::array<eng::Vec2, kMaxSlots>& slotPositions() {
    return kSlots;
}

eng::Action* pulse(float down, float up) {
    return eng::Sequence::create(
        {eng::ScaleTo::create(down, 0.8f), eng::ScaleTo::create(up, 1.0f)});
}

void animatePage(std::span<eng::Sprite* const> thumbs, int page) {
    for (size_t i = 0; i < thumbs.size(); ++i) {
        eng::Sprite* thumb = thumbs[i];
        thumb->runAction(eng::ScaleTo::create(kShrinkSeconds, 0));
        if (int(i) / kPageSize != page) continue;
        thumb->runAction(eng::Sequence::create(
            {eng::DelayTime::create(kShrinkSeconds),
             eng::EaseElasticOut::create(eng::ScaleTo::create(kGrowSeconds, 1.0f))}));
    }
}

void dimArrows(eng::Sprite* prev, eng::Sprite* next, int page, int pages) {
    prev->setOpacity(kActive);
    next->setOpacity(kActive);
    if (page <= 0) prev->setOpacity(kDimmed);
    if (page >= pages - 1) next->setOpacity(kDimmed);
}

bool buttonHit(const eng::Sprite* button, eng::Vec2 p) {
    return button->getOpacity() == kActive && button->getNumberOfRunningActions() == 0 &&
           button->getBoundingBox().containsPoint(p);
}

void clearPicture(eng::Sprite* sprite) {
    sprite->setTexture(static_cast<eng::Texture*>(nullptr));
}

}  // namespace decor
