// A picture in memory: RGBA8 pixels with premultiplied alpha, row 0 at the top, as decoded from
// its file. The pixels stay on the CPU side (the headless render target samples them); a GPU
// backend uploads them once and keeps its handle in `gpuHandle`.
//
//     eng::Texture* t = eng::TextureCache::get().load("MS_Play.png");  // never null
//     eng::Size size = t->size();                                       // 0 x 0 when missing
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Types.h"

namespace eng {

class Texture {
  public:
    Texture() = default;
    Texture(std::string name, int width, int height, std::vector<uint8_t> rgbaPremultiplied);

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {float(width_), float(height_)}; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    // Row-major RGBA8, premultiplied, top row first; width*height*4 bytes.
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    std::vector<uint8_t>& mutablePixels() { return pixels_; }
    // Bumped whenever the pixels change, so a GPU backend knows to upload again.
    uint64_t version() const { return version_; }
    void touch() { ++version_; }

    // Owned by the GPU backend; 0 = not uploaded.
    uint32_t gpuHandle = 0;
    uint64_t gpuVersion = 0;

  private:
    std::string name_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    uint64_t version_ = 1;
};

// Loads each picture once and keeps it for the life of the process. A missing or broken
// file gives an empty 0 x 0 texture (logged once by the asset layer); nothing stops.
class TextureCache {
  public:
    static TextureCache& get();
    Texture* load(std::string_view fileName);
    // Adds a texture made in memory (render targets, glyph atlases) under a unique name.
    Texture* add(std::unique_ptr<Texture> texture);
    void clear();
    size_t size() const { return textures_.size(); }

  private:
    // Looked up by string_view, so that finding a loaded picture allocates nothing.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::unique_ptr<Texture>, NameHash, std::equal_to<>> textures_;
};

}  // namespace eng
