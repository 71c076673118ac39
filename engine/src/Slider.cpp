/*
 * Turns touches on a track into a value between min_ and max_, and shows it with a fill and a
 * thumb. A touch that begins on the slider sets tracking_; from then on moves go through valueAt
 * to setValue, which clamps, calls layout and tells onChanged_. The setters for the limits clamp
 * and lay out too, but do not call onChanged_.
 */
#include "engine/Slider.h"

#include <algorithm>

#include "engine/EventDispatcher.h"
#include "engine/Texture.h"

namespace eng {

Slider* Slider::create(std::string_view track, std::string_view progress, std::string_view thumb) {
    auto* s = new Slider();
    if (!s->init(track, progress, thumb)) {
        delete s;
        return nullptr;
    }
    s->autorelease();
    return s;
}

bool Slider::init(std::string_view track, std::string_view progress, std::string_view thumb) {
    track_ = Sprite::create(track);
    progress_ = Sprite::create(progress);
    thumb_ = Sprite::create(thumb);
    if (!track_ || !progress_ || !thumb_) return false;
    setContentSize(track_->getContentSize());
    addChild(track_, 0);
    addChild(progress_, 1);
    addChild(thumb_, 2);
    // Anchored at its left edge, the fill grows rightwards from x 0.
    progress_->setAnchorPoint({0, 0.5f});

    auto listener = TouchListener::create();
    listener->onBegan = [this](const Touches& t) {
        const Vec2 local = convertToNodeSpace(t.front().location);
        if (!hitsSlider(local)) return;
        tracking_ = true;
        setValue(valueAt(local));
    };
    listener->onMoved = [this](const Touches& t) {
        if (tracking_) setValue(valueAt(convertToNodeSpace(t.front().location)));
    };
    listener->onEnded = [this](const Touches& t) {
        if (tracking_) setValue(valueAt(convertToNodeSpace(t.front().location)));
        tracking_ = false;
    };
    listener->onCancelled = [this](const Touches&) { tracking_ = false; };
    addEventListener(listener);
    layout();
    return true;
}

void Slider::setMinimumValue(float v) {
    min_ = v;
    // Moves the other limit if need be, as std::clamp needs min_ <= max_: limits 0 to 10 with a
    // new minimum of 12 become 12 to 12.
    max_ = std::max(max_, min_);
    value_ = std::clamp(value_, min_, max_);
    layout();
}

void Slider::setMaximumValue(float v) {
    max_ = v;
    min_ = std::min(min_, max_);
    value_ = std::clamp(value_, min_, max_);
    layout();
}

void Slider::setValue(float v) {
    value_ = std::clamp(v, min_, max_);
    layout();
    if (onChanged_) {
        // The callback may release the slider; this keeps it alive until the call returns.
        RefPtr<Node> keep = this;
        onChanged_(this);
    }
}

void Slider::layout() {
    const Size size = getContentSize();
    // Range 10 to 30 and value 15 give 0.25: on a 200 wide slider the thumb sits at 50 and the
    // fill shows the left quarter of its texture. An empty range gives 0.
    const float f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    track_->setPosition(size.width / 2, size.height / 2);
    progress_->setPosition(0, size.height / 2);
    Texture* tex = progress_->getTexture();
    if (tex) {
        const Size full = tex->size();
        progress_->setTextureRect({{0, 0}, {full.width * f, full.height}});
    }
    thumb_->setPosition(size.width * f, size.height / 2);
}

float Slider::valueAt(Vec2 local) const {
    const float w = getContentSize().width;
    const float f = w > 0 ? std::clamp(local.x / w, 0.0f, 1.0f) : 0;
    return min_ + f * (max_ - min_);
}

bool Slider::hitsSlider(Vec2 local) const {
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    const Size size = getContentSize();
    const Rect thumb = thumb_->getBoundingBox();
    // Stretches the bar to the thumb's height: a thumb from -10 to 30 over a 20 high slider makes
    // the band -10 to 30.
    const Rect bar{{0, std::min(0.0f, thumb.minY())},
                   {size.width, std::max(size.height, thumb.size.height)}};
    return bar.containsPoint(local) || thumb.containsPoint(local);
}

}  // namespace eng
