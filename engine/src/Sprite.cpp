/*
 * Shows a rectangle of a texture as one quad. The create, init and set functions settle the
 * texture and its rectangle, which also becomes the content size; draw then turns these, the
 * flips, the colour and the opacity into four corners and submits them to the renderer.
 */
#include "engine/Sprite.h"

#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace eng {

Sprite* Sprite::create() {
    return makeAutoreleased<Sprite>();
}

Sprite* Sprite::create(std::string_view pictureFile) {
    auto* s = new Sprite();
    if (!s->initWithFile(pictureFile)) {
        delete s;
        return nullptr;
    }
    s->autorelease();
    return s;
}

Sprite::~Sprite() {
    if (program_) program_->release();
}

bool Sprite::init() {
    return initWithTexture(nullptr, Rect{}, false);
}

bool Sprite::initWithFile(std::string_view pictureFile) {
    return initWithTexture(TextureCache::get().load(pictureFile));
}

// A null texture is accepted: the rectangle is then a default one, and draw submits nothing until
// a texture is set.
bool Sprite::initWithTexture(Texture* texture) {
    return initWithTexture(texture, Rect{{0, 0}, texture ? texture->size() : Size{}});
}

bool Sprite::initWithTexture(Texture* texture, const Rect& rect) {
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture* texture, const Rect& rect, bool rotated) {
    (void)rotated;  // sprite sheets are not used; rects are never stored turned
    texture_ = texture;
    setTextureRect(rect);
    return true;
}

bool Sprite::initWithSpriteFrame(const SpriteFrame* frame) {
    if (!frame) return false;
    return initWithTexture(frame->texture, frame->rect, frame->rotated);
}

void Sprite::setTexture(std::string_view pictureFile) {
    setTexture(TextureCache::get().load(pictureFile));
}

void Sprite::setTexture(Texture* texture) {
    texture_ = texture;
    setTextureRect({{0, 0}, texture ? texture->size() : Size{}});
}

const std::string& Sprite::getPictureName() const {
    // Gives the returned reference something lasting to refer to when there is no texture.
    static const std::string none;
    return texture_ ? texture_->name() : none;
}

void Sprite::setTextureRect(const Rect& rect) {
    rect_ = rect;
    setContentSize(rect.size);
}

void Sprite::setSpriteFrame(const SpriteFrame& frame) {
    texture_ = frame.texture;
    setTextureRect(frame.rect);
}

void Sprite::setProgramState(ProgramState* state) {
    // Retaining first matters when the same state is set again: releasing first could delete it.
    if (state) state->retain();
    if (program_) program_->release();
    program_ = state;
}

void Sprite::draw(Renderer& renderer, const Affine& toWorld, uint8_t displayedOpacity) {
    if (!texture_ || texture_->empty() || displayedOpacity == 0) return;
    // Corners come from the content size and texture coordinates from the rectangle, so a content
    // size changed later stretches the picture.
    const Size size = getContentSize();
    const float tw = float(texture_->width()), th = float(texture_->height());
    float u0 = rect_.minX() / tw, u1 = rect_.maxX() / tw;
    float v0 = rect_.maxY() / th, v1 = rect_.minY() / th;  // v0 at the bottom edge
    // Only the texture coordinates are swapped, so the picture is mirrored in place while the
    // corners stay put.
    if (flipX_) std::swap(u0, u1);
    if (flipY_) std::swap(v0, v1);
    const Color3B c = getColor();
    // Colour is multiplied by opacity with integer division, rounding down: 200 at opacity 128
    // gives 25600 / 255 = 100.
    const auto premul = [&](uint8_t ch) { return uint8_t(int(ch) * displayedOpacity / 255); };
    const Color4B color{premul(c.r), premul(c.g), premul(c.b), displayedOpacity};
    Quad q;
    // Corner order is bottom left, bottom right, top left, top right.
    q.v[0] = {toWorld.apply({0, 0}), {u0, v0}, color};
    q.v[1] = {toWorld.apply({size.width, 0}), {u1, v0}, color};
    q.v[2] = {toWorld.apply({0, size.height}), {u0, v1}, color};
    q.v[3] = {toWorld.apply({size.width, size.height}), {u1, v1}, color};
    q.texture = texture_;
    q.blend = blend_;
    q.program = program_;
    renderer.submit(q);
}

}  // namespace eng
