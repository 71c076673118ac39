/*
 * Draws the part of a sprite that a percentage uncovers. The sprite only supplies texture, rect,
 * colour, opacity and blend function: draw asks visibleRect for the uncovered area, maps its
 * corners into the texture and submits one quad itself. The content size is taken from the sprite
 * once, in init.
 */
#include "engine/ProgressTimer.h"

#include <algorithm>

#include "engine/Renderer.h"
#include "engine/Texture.h"

namespace eng {

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    auto* p = new ProgressTimer();
    if (!p->init(sprite)) {
        delete p;
        return nullptr;
    }
    p->autorelease();
    return p;
}

bool ProgressTimer::init(Sprite* sprite) {
    if (!sprite) return false;
    sprite_ = sprite;
    setContentSize(sprite->getContentSize());
    return true;
}

void ProgressTimer::setPercentage(float percent) {
    percentage_ = std::clamp(percent, 0.0f, 100.0f);
}

Rect ProgressTimer::visibleRect() const {
    const Size size = getContentSize();
    const float alpha = percentage_ / 100.0f;
    // Along an axis that grows, the shown part spreads from the midpoint by alpha.
    auto span = [&](float mid, float rate, float length) {
        // Rate 1 lets the length follow alpha, rate 0 shows it whole. With midpoint 0.5, rate 1,
        // alpha 0.5 and length 200, a is 0.5 and the span runs from 50 to 150; midpoint 0 gives 0
        // to 100.
        const float a = rate * alpha + (1 - rate);
        return std::pair{mid * (1 - a) * length, (mid + a * (1 - mid)) * length};
    };
    const auto [x0, x1] = span(midpoint_.x, rate_.x, size.width);
    const auto [y0, y1] = span(midpoint_.y, rate_.y, size.height);
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

void ProgressTimer::draw(Renderer& renderer, const Affine& toWorld, uint8_t displayedOpacity) {
    Texture* tex = sprite_->getTexture();
    const Rect r = visibleRect();
    // An empty rect must stop here, as u and v divide by the content size.
    if (!tex || tex->empty() || r.size.width <= 0 || r.size.height <= 0 || displayedOpacity == 0)
        return;
    const Size size = getContentSize();
    const Rect tr = sprite_->getTextureRect();
    const float tw = float(tex->width()), th = float(tex->height());
    // Node y grows upwards, texture rows downwards.
    auto u = [&](float x) { return (tr.minX() + x / size.width * tr.size.width) / tw; };
    auto v = [&](float y) { return (tr.maxY() - y / size.height * tr.size.height) / th; };
    const Color3B c = sprite_->getColor();
    // Both opacities multiply: 128 and 128 give 64. The colour is then premultiplied, so red 200
    // becomes 50.
    const uint8_t o = uint8_t(int(displayedOpacity) * sprite_->getOpacity() / 255);
    const Color4B color{uint8_t(c.r * o / 255), uint8_t(c.g * o / 255), uint8_t(c.b * o / 255), o};
    Quad q;
    q.v[0] = {toWorld.apply({r.minX(), r.minY()}), {u(r.minX()), v(r.minY())}, color};
    q.v[1] = {toWorld.apply({r.maxX(), r.minY()}), {u(r.maxX()), v(r.minY())}, color};
    q.v[2] = {toWorld.apply({r.minX(), r.maxY()}), {u(r.minX()), v(r.maxY())}, color};
    q.v[3] = {toWorld.apply({r.maxX(), r.maxY()}), {u(r.maxX()), v(r.maxY())}, color};
    q.texture = tex;
    q.blend = sprite_->getBlendFunc();
    renderer.submit(q);
}

}  // namespace eng
