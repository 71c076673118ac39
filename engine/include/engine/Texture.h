// A picture in memory: RGBA8 pixels with premultiplied alpha, row 0 at the top, as decoded from
// its file. A picture says only what it is (its name, size and pixels, or where they come from);
// a GPU backend keeps its own copy under a handle of its own, never stored here. A picture loaded
// from a file drops its CPU copy once the backend has it (it can be read from the file again,
// which pixels() does when something asks), and so does a picture made in memory that has a
// source to make it again (setSource); the others keep theirs.
//
// The CPU copy can be behind in two ways, and pixels() catches up before it answers: the picture
// is still being decoded (ready() is false; see TextureCache), or a backend drew into it where
// the CPU cannot see (a render target on the GPU), which it then reads back once, when asked.
//
//     eng::Texture* t = eng::TextureCache::get().load("MS_Play.png");  // never null
//     eng::Size size = t->size();                                       // 0 x 0 when missing
//     const std::vector<uint8_t>& rgba = t->pixels();                   // waits, reads back
//
// Main thread only. The cache that loads pictures is in engine/TextureCache.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Types.h"

namespace eng {

class Renderer;
class TextureCache;
struct PictureDecode;

// Bytes a picture holds on each side.
struct PictureBytes {
    size_t cpu = 0;  // pixels in memory (decoded ahead or not yet uploaded included)
    size_t gpu = 0;  // the backend's copy
    size_t total() const { return cpu + gpu; }
    PictureBytes& operator+=(const PictureBytes& b) {
        cpu += b.cpu;
        gpu += b.gpu;
        return *this;
    }
};

class Texture {
  public:
    Texture() = default;
    Texture(std::string name, int width, int height, std::vector<uint8_t> rgbaPremultiplied);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {float(width_), float(height_)}; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    // False while the picture's pixels are still being decoded (its size is known already).
    bool ready() const { return decode_ == nullptr; }
    // Row-major RGBA8, premultiplied, top row first; width*height*4 bytes. Waits for pixels
    // still being decoded, reads what a backend drew into it back, and makes a dropped CPU copy
    // again from its file or source.
    const std::vector<uint8_t>& pixels() const {
        settle();
        return pixels_;
    }
    std::vector<uint8_t>& mutablePixels() {
        settle();
        return pixels_;
    }
    // Every pixel set to one colour (premultiplied), the change counted as by touch().
    void fill(Color4B premultiplied);
    // Bumped whenever the CPU side changes the pixels, so that a GPU backend uploads them again.
    uint64_t version() const { return version_; }
    void touch() { ++version_; }

    // --- What a backend tells the picture ---------------------------------------------------
    // The backend has the pixels: a picture that can get them again (from its file or its
    // source) lets its CPU copy go unless told to keep it. The version stays.
    void releasePixelsAfterUpload();
    // Keep the CPU copy after upload (something reads this picture's pixels on the CPU).
    void setKeepPixels(bool keep) { keepPixels_ = keep; }
    bool keepsPixels() const;
    // True while the CPU copy is dropped (the backend has the picture).
    bool pixelsReleased() const { return released_; }
    // `by` drew into this picture where the CPU cannot see it: the CPU copy is behind until
    // something asks for the pixels, when `by` reads them back (Renderer::readBack). Null: the
    // CPU copy is the picture again (the backend forgets what it drew, or is going away).
    void setDrawnBy(Renderer* by) { drawnBy_ = by; }
    Renderer* drawnBy() const { return drawnBy_; }
    // The CPU copy as it stands, without waiting, reading back or reading the file: for the
    // backend that uploads it (a render target's base) or reads into it.
    const std::vector<uint8_t>& cpuCopy() const { return pixels_; }
    // Makes the pixels of a picture made in memory again (a label's text drawn anew, a particle
    // file's embedded picture decoded anew): width*height*4 bytes, or empty when it cannot.
    // With one, the CPU copy goes after upload as a file picture's does.
    void setSource(std::function<std::vector<uint8_t>()> source) { source_ = std::move(source); }
    bool hasSource() const { return bool(source_); }

    // What this picture holds on the CPU side now (pixels still being decoded not counted); the
    // GPU side is the backend's to say (Renderer::gpuBytes).
    size_t cpuBytes() const { return pixels_.size(); }
    // Texture uses held (sprites, particle systems showing it).
    int uses() const { return *uses_; }
    // Alive exactly as long as the texture: a backend's record of it keeps a weak copy, so that a
    // texture destroyed unannounced (or another one made at its address) is never taken for it.
    std::weak_ptr<const void> life() const { return life_; }

  private:
    friend class TextureCache;
    friend class TextureUse;
    // Brings the CPU copy up to date (see pixels()).
    void settle() const {
        if (decode_ || released_ || drawnBy_) catchUp();
    }
    void catchUp() const;

    std::string name_;
    // The CPU copy and what it waits for are filled in on demand, from const readers too: the
    // picture's content does not change by it, only where it is held. A picture whose decoding
    // fails becomes empty then.
    mutable int width_ = 0;
    mutable int height_ = 0;
    mutable std::vector<uint8_t> pixels_;
    mutable std::shared_ptr<PictureDecode> decode_;  // while the pixels are on their way
    mutable bool released_ = false;                  // CPU copy dropped after upload
    mutable Renderer* drawnBy_ = nullptr;            // who holds newer pixels than the CPU copy
    uint64_t version_ = 1;
    // The cache that loaded it from a file; null for a texture made in memory.
    TextureCache* cache_ = nullptr;
    std::function<std::vector<uint8_t>()> source_;
    bool keepPixels_ = false;
    int wantedFor_ = 0;      // scene changes a preload list asked to keep it for, since loaded
    uint64_t lastUsed_ = 0;  // the cache's clock when a scene last loaded or showed it
    size_t budgeted_ = 0;    // what the cache's budget counts for it (its size when loaded)
    // Shared with every TextureUse, so that a use let go after the texture is gone harms nothing.
    std::shared_ptr<int> uses_ = std::make_shared<int>(0);
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

// One use of a texture: the cache keeps a picture while any use of it is held. Copyable; holds
// nothing when made from null. Converts to Texture*, so it stands where a plain pointer did.
//
//     eng::TextureUse use = eng::TextureCache::get().load("MS_BG.png");
class TextureUse {
  public:
    TextureUse() = default;
    TextureUse(Texture* texture) { reset(texture); }  // NOLINT: stands for a plain pointer
    TextureUse(const TextureUse& other) { reset(other.texture_); }
    TextureUse& operator=(const TextureUse& other) {
        if (this != &other) reset(other.texture_);
        return *this;
    }
    TextureUse& operator=(Texture* texture) {
        reset(texture);
        return *this;
    }
    ~TextureUse() { reset(nullptr); }

    Texture* get() const { return texture_; }
    operator Texture*() const { return texture_; }  // NOLINT: as a plain pointer
    Texture* operator->() const { return texture_; }

  private:
    void reset(Texture* texture) {
        if (texture == texture_) return;
        if (count_) --*count_;
        texture_ = texture;
        count_ = texture ? texture->uses_ : nullptr;
        if (count_) ++*count_;
    }
    Texture* texture_ = nullptr;
    std::shared_ptr<int> count_;
};

// A picture a node makes and owns (a label's glyphs, a render target's picture): destroyed with
// its owner (which tells the renderer first, Renderer::releaseTexture), and known to the picture
// cache meanwhile, so that its bytes are counted with the cache's own. Move-only.
//
//     eng::OwnedPicture glyphs{std::make_unique<eng::Texture>("label", w, h, std::move(px))};
class OwnedPicture {
  public:
    OwnedPicture() = default;
    explicit OwnedPicture(std::unique_ptr<Texture> texture) { reset(std::move(texture)); }
    OwnedPicture(OwnedPicture&& other) noexcept { *this = std::move(other); }
    OwnedPicture& operator=(OwnedPicture&& other) noexcept;
    ~OwnedPicture() { reset(nullptr); }
    // Owns `texture` instead; the one held so far is forgotten by the cache and destroyed.
    void reset(std::unique_ptr<Texture> texture);

    Texture* get() const { return texture_.get(); }
    Texture* operator->() const { return texture_.get(); }
    Texture& operator*() const { return *texture_; }
    explicit operator bool() const { return texture_ != nullptr; }

  private:
    std::unique_ptr<Texture> texture_;
    int generation_ = 0;  // the engine context whose picture cache knows it
};

}  // namespace eng
