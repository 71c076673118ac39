#include "engine/RenderTexture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"

namespace eng {
namespace {
constexpr int kMaxSide = 4096;
int gTargets = 0;  // numbers the pictures' names
}  // namespace

RenderTexture* RenderTexture::create(int width, int height) {
    auto* rt = new RenderTexture();
    if (!rt->init(width, height)) {
        delete rt;
        return nullptr;
    }
    rt->autorelease();
    return rt;
}

RenderTexture::~RenderTexture() {
    if (!texture_) return;
    if (drawing_) end();
    if (Renderer* renderer = Director::get().getRenderer()) renderer->releaseTexture(*texture_);
    // The sprite may be kept elsewhere: it must not point at the picture once it is gone.
    if (sprite_) sprite_->setTexture(static_cast<Texture*>(nullptr));
}

bool RenderTexture::init(int width, int height) {
    if (texture_) return false;  // already made
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        log::error("engine", "RenderTexture of %d x %d refused (sides 1..%d)", width, height,
                   kMaxSide);
        return false;
    }
    // Transparent black until the first clear or drawing.
    texture_.reset(std::make_unique<Texture>("render-target-" + std::to_string(++gTargets), width,
                                             height,
                                             std::vector<uint8_t>(size_t(width) * height * 4)));
    sprite_ = Sprite::create();
    sprite_->setTexture(texture_.get());
    setContentSize({float(width), float(height)});
    sprite_->setPosition(float(width) / 2, float(height) / 2);
    addChild(sprite_);
    return true;
}

void RenderTexture::clear(float r, float g, float b, float a) {
    const float alpha = std::clamp(a, 0.0f, 1.0f);
    auto ch = [alpha](float c) {
        return uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * alpha * 255));
    };
    const Color4B color{ch(r), ch(g), ch(b), uint8_t(std::lround(alpha * 255))};
    if (Renderer* renderer = Director::get().getRenderer()) {
        renderer->clearTarget(*texture_, color);
        return;
    }
    // No backend: the picture is plain memory.
    texture_->fill(color);
}

void RenderTexture::begin() {
    if (drawing_) {
        log::warn("engine", "RenderTexture::begin called twice");
        return;
    }
    drawing_ = true;
    drawingWith_ = Director::get().getRenderer();
    if (drawingWith_) drawingWith_->beginTarget(*texture_);
}

void RenderTexture::drawNode(Node* node) {
    if (!node) return;
    if (!drawing_) {
        log::warn("engine", "RenderTexture::drawNode outside begin/end");
        return;
    }
    Renderer* renderer = Director::get().getRenderer();
    if (!renderer || renderer != drawingWith_) {
        if (!loggedNoRenderer_)
            log::warn("engine", "RenderTexture::drawNode: no renderer drawing into %s",
                      texture_->name().c_str());
        loggedNoRenderer_ = true;
        return;
    }
    // The node's own transform places it in the picture; its blend function goes with its quads.
    node->visit(*renderer, Affine{}, 255);
}

void RenderTexture::end() {
    if (!drawing_) return;
    drawing_ = false;
    // The renderer updates the picture (and its version) itself: a GPU backend keeps the result
    // on the GPU, and touching the texture here would make it upload stale pixels over it.
    if (drawingWith_) drawingWith_->endTarget();
    drawingWith_ = nullptr;
}

}  // namespace eng
