#include "engine/Texture.h"

#include "engine/Assets.h"
#include "engine/Image.h"
#include "engine/Log.h"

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

TextureCache& TextureCache::get() {
    static TextureCache cache;
    return cache;
}

Texture* TextureCache::load(std::string_view fileName) {
    if (auto it = textures_.find(fileName); it != textures_.end()) return it->second.get();
    std::string name(fileName);

    auto texture = std::make_unique<Texture>(name, 0, 0, std::vector<uint8_t>{});
    // readFile reports a missing or unsafe name itself.
    if (std::optional<std::vector<unsigned char>> bytes = assets::readFile(fileName)) {
        std::string why;
        if (std::optional<DecodedImage> image = decodePng(*bytes, 4096, why))
            texture = std::make_unique<Texture>(name, image->width, image->height,
                                                std::move(image->pixels));
        else
            assets::reportBroken(fileName, why);
    }
    Texture* result = texture.get();
    textures_.emplace(std::move(name), std::move(texture));
    return result;
}

Texture* TextureCache::add(std::unique_ptr<Texture> texture) {
    if (!texture) {
        log::error("texture", "TextureCache::add given no texture");
        return nullptr;
    }
    const std::string base = texture->name().empty() ? std::string("texture") : texture->name();
    std::string name = base;
    for (int n = 2; textures_.count(name); ++n) name = base + "#" + std::to_string(n);
    if (name != texture->name()) {
        // The name is fixed at construction: rebuild under the unique one, keeping the pixels.
        auto renamed = std::make_unique<Texture>(name, texture->width(), texture->height(),
                                                 std::move(texture->mutablePixels()));
        renamed->gpuHandle = texture->gpuHandle;
        renamed->gpuVersion = 0;  // version counting restarts: make the backend upload again
        texture = std::move(renamed);
    }
    Texture* result = texture.get();
    textures_.emplace(std::move(name), std::move(texture));
    return result;
}

void TextureCache::clear() {
    textures_.clear();
}

}  // namespace eng
