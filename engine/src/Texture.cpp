#include "engine/Texture.h"

#include "engine/Context.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/TextureCache.h"

namespace eng {

Texture::Texture(std::string name, int width, int height, std::vector<uint8_t> rgbaPremultiplied)
    : name_(std::move(name)) {
    const bool sizeOk =
        width >= 0 && height >= 0 && rgbaPremultiplied.size() == size_t(width) * size_t(height) * 4;
    if (!sizeOk) {
        log::error("texture", "texture %s: %zu bytes do not make %d x %d RGBA pixels",
                   name_.c_str(), rgbaPremultiplied.size(), width, height);
        return;  // stays an empty 0 x 0 texture
    }
    width_ = width;
    height_ = height;
    pixels_ = std::move(rgbaPremultiplied);
}

Texture::~Texture() = default;

bool Texture::keepsPixels() const {
    return keepPixels_ || (!cache_ && !source_);
}

void Texture::releasePixelsAfterUpload() {
    if (keepsPixels() || decode_ || released_ || drawnBy_ || pixels_.empty()) return;
    if (cache_) cache_->discard(std::move(pixels_));  // freed off the main thread
    pixels_ = {};
    released_ = true;
}

void Texture::catchUp() const {
    if (drawnBy_) {
        // Read back once, now that something asks; a backend that cannot (its context is lost)
        // leaves the last copy the CPU had, and stays the holder for a later try.
        if (drawnBy_->readBack(*this, pixels_)) drawnBy_ = nullptr;
        return;
    }
    if (cache_) {
        cache_->settle(*this);
        return;
    }
    if (released_ && source_) {
        released_ = false;
        std::vector<uint8_t> again = source_();
        if (again.size() != size_t(width_) * size_t(height_) * 4) {
            log::warn("texture", "picture %s could not be made again: dropped", name_.c_str());
            width_ = height_ = 0;
            again.clear();
        }
        pixels_ = std::move(again);
    }
}

void Texture::fill(Color4B c) {
    // The whole picture is replaced: nothing drawn elsewhere or dropped needs to come back first.
    drawnBy_ = nullptr;
    if (released_ || decode_) settle();
    pixels_.resize(size_t(width_) * size_t(height_) * 4);
    for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
        pixels_[i] = c.r;
        pixels_[i + 1] = c.g;
        pixels_[i + 2] = c.b;
        pixels_[i + 3] = c.a;
    }
    touch();
}

OwnedPicture& OwnedPicture::operator=(OwnedPicture&& other) noexcept {
    if (this == &other) return *this;
    reset(nullptr);
    texture_ = std::move(other.texture_);
    generation_ = other.generation_;
    other.generation_ = 0;
    return *this;
}

void OwnedPicture::reset(std::unique_ptr<Texture> texture) {
    Context& context = Context::get();
    // Forgotten by the cache that counted it, when that is still the running context's.
    if (texture_ && generation_ == context.generation())
        context.textures().owned_.erase(texture_.get());
    texture_ = std::move(texture);
    generation_ = 0;
    if (texture_) {
        context.textures().owned_.insert(texture_.get());
        generation_ = context.generation();
    }
}

}  // namespace eng
