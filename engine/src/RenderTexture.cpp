#include "engine/RenderTexture.h"

#include <algorithm>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"

namespace eng {
namespace {
int gTargets = 0;
}

RenderTexture* RenderTexture::create(int width, int height) {
    auto* rt = new RenderTexture();
    if (!rt->init(width, height)) {
        delete rt;
        return nullptr;
    }
    rt->autorelease();
    return rt;
}

bool RenderTexture::init(int width, int height) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    auto texture = std::make_unique<Texture>("render-target-" + std::to_string(++gTargets), width,
                                             height, std::vector<uint8_t>(size_t(width) * height * 4));
    texture_ = TextureCache::get().add(std::move(texture));
    sprite_ = Sprite::create();
    sprite_->setTexture(texture_);
    addChild(sprite_);
    setContentSize({float(width), float(height)});
    sprite_->setPosition(float(width) / 2, float(height) / 2);
    return true;
}

void RenderTexture::clear(float r, float g, float b, float a) {
    auto ch = [a](float c) { return uint8_t(std::lround(std::clamp(c * a, 0.0f, 1.0f) * 255)); };
    const Color4B color{ch(r), ch(g), ch(b), uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255))};
    if (Renderer* renderer = Director::get().getRenderer())
        renderer->clearTarget(*texture_, color);
}

void RenderTexture::begin() {
    Renderer* renderer = Director::get().getRenderer();
    if (!renderer || drawing_) return;
    drawing_ = true;
    renderer->beginTarget(*texture_);
}

void RenderTexture::drawNode(Node* node) {
    Renderer* renderer = Director::get().getRenderer();
    if (!node || !renderer) return;
    if (!drawing_) {
        log::warn("engine", "RenderTexture::drawNode outside begin/end");
        return;
    }
    node->visit(*renderer, Affine{}, 255);
}

void RenderTexture::end() {
    Renderer* renderer = Director::get().getRenderer();
    if (!renderer || !drawing_) return;
    drawing_ = false;
    renderer->endTarget();
    texture_->touch();
}

}  // namespace eng
