// A picture in memory: RGBA8 pixels with premultiplied alpha, row 0 at the top, as decoded from
// its file. A GPU backend uploads them and keeps its handle in `gpuHandle`; a picture loaded from
// a file then drops its CPU copy (it can be read from the file again, which pixels() does when
// something asks), while textures made in memory (render targets, glyph atlases) keep theirs.
//
// Loading a picture takes its size from the file's header at once and leaves the decoding to
// worker threads, so that building a scene costs a few header reads, not a frame's worth of
// inflating. The pixels arrive at the start of a later frame (TextureCache::collect, which the
// Director calls); reading them earlier waits for them. A scene about to come can also have its
// pictures decoded ahead, before it is built.
//
//     eng::Texture* t = eng::TextureCache::get().load("MS_Play.png");  // never null
//     eng::Size size = t->size();                                       // 0 x 0 when missing
//     bool here = t->ready();                       // false while its pixels are being decoded
//     eng::TextureCache::get().preloadList("LadduView.preload");       // decoded meanwhile
//
// Lifetime: the cache keeps a picture while anything holds a TextureUse of it (every sprite and
// particle system showing it does). The Director releases the pictures nothing uses once a
// replaced scene is gone (TextureCache::releaseUnused): a picture named by a preload list since
// it was last loaded (a scene to come, for kPreloadScenes scene changes) and the pictures of a
// kept list (shared by many scenes) stay; textures added in memory are never released by it. A
// Texture* from load() is valid until then: hold a TextureUse to keep it longer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {float(width_), float(height_)}; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    // False while the picture's pixels are still being decoded (its size is known already).
    bool ready() const { return decode_ == nullptr; }
    // Row-major RGBA8, premultiplied, top row first; width*height*4 bytes. Waits for pixels
    // still being decoded, and reads a dropped CPU copy from the file again (main thread only).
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
    // Bumped whenever the pixels change, so a GPU backend knows to upload again.
    uint64_t version() const { return version_; }
    void touch() { ++version_; }

    // Owned by the GPU backend; 0 = not uploaded.
    uint32_t gpuHandle = 0;
    uint64_t gpuVersion = 0;

    // Called by a GPU backend once the pixels are uploaded: a picture loaded from a file lets its
    // CPU copy go unless told to keep it. The version stays, so nothing uploads it again.
    void releasePixelsAfterUpload();
    // Keep the CPU copy after upload (something reads this picture's pixels on the CPU).
    void setKeepPixels(bool keep) { keepPixels_ = keep; }
    bool keepsPixels() const { return keepPixels_ || !cache_; }
    // True while the CPU copy is dropped (the GPU has the picture).
    bool pixelsReleased() const { return released_; }
    // What this picture holds now (pixels still being decoded not counted).
    PictureBytes bytes() const;
    // Texture uses held (sprites, particle systems showing it).
    int uses() const { return *uses_; }

  private:
    friend class TextureCache;
    friend class TextureUse;
    void settle() const;

    std::string name_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    uint64_t version_ = 1;
    // While the pixels are on their way: the decoding.
    std::shared_ptr<PictureDecode> decode_;
    // The cache that loaded it from a file; null for a texture made in memory.
    TextureCache* cache_ = nullptr;
    bool keepPixels_ = false;
    bool released_ = false;  // CPU copy dropped after upload
    int wantedFor_ = 0;      // scene changes a preload list asked to keep it for, since loaded
    // Shared with every TextureUse, so that a use let go after the texture is gone harms nothing.
    std::shared_ptr<int> uses_ = std::make_shared<int>(0);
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

// Loads each picture once and keeps it while it is used (see the lifetime rule at the top). A
// missing file, or one whose header is not a usable PNG, gives an empty 0 x 0 texture, logged
// once by the asset layer when it is loaded; a file whose header is sound and whose data is not
// is logged when its decoding ends and its texture becomes empty then. Nothing stops. Everything
// but the decoding (and the freeing of released pictures) runs on the main thread.
class TextureCache {
  public:
    TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    ~TextureCache();

    static TextureCache& get();
    // The picture, sized from its header; its pixels follow (see Texture::ready). A picture
    // decoded ahead is taken as it is.
    Texture* load(std::string_view fileName);
    // Hands the pictures decoded since the last call to their textures. Called by the Director
    // at the start of every frame; cheap when nothing is on its way.
    void collect();
    // At most this many worker threads (by default one less than the cores, 1 to 4; none in a
    // build without threads, the browser's). With 0, a picture is decoded on the main thread
    // when its pixels are first read, or by decodeFor.
    void setWorkerLimit(unsigned limit);
    static unsigned defaultWorkerLimit();
    // Decodes queued pictures on this thread, one after another, until `seconds` have passed
    // (at least one when any is queued); returns how many. A frame loop without workers calls
    // it between frames, so that a new scene's pictures arrive over frames, not in one. A
    // picture whose file has not arrived yet (a browser still downloading it) waits in the
    // queue, behind the ones that can go, and is decoded once it has.
    size_t decodeFor(double seconds);
    // Textures loaded whose pixels have not arrived yet.
    size_t picturesOnTheirWay() const { return waiting_.size(); }
    // Textures loaded whose pixels have arrived, not yet taken by the renderer (see
    // Renderer::prepareTextures).
    std::vector<Texture*>& arrivedPictures() { return arrived_; }
    // Waits for every loaded picture's pixels (screenshots, tests, tools).
    void finishPictures();
    // Decodes the named pictures on worker threads, for later loads. Names on their way are
    // skipped, loaded ones kept for the scenes to come; a missing or broken picture is left for
    // load to report. A preload is for the scenes to come: what no load took within
    // kPreloadScenes scene changes is released (the splash decodes ahead for the main menu and
    // the level map after it; the map for the level it opens).
    void preload(std::vector<std::string> names);
    static constexpr int kPreloadScenes = 2;
    // The same for the names in a list file of the asset folder, one per line. No such list:
    // nothing happens (an art pack need not ship one).
    void preloadList(std::string_view listFile);
    // Largest list file read, and most names taken from one.
    static constexpr size_t kMaxListBytes = 1u << 20;
    static constexpr size_t kMaxListNames = 4096;
    // Like preloadList, and the pictures it names are kept from then on, used or not (pictures
    // shared by many scenes, which would otherwise come and go with each of them).
    void keepList(std::string_view listFile);
    // Adds a texture made in memory (render targets, glyph atlases) under a unique name. It is
    // never released by releaseUnused.
    Texture* add(std::unique_ptr<Texture> texture);

    enum class Release {
        sceneChange,  // what no scene uses, except what is kept and what a preload list wants
        allUnused,    // what no scene uses, preloads and kept pictures too (low memory)
    };
    // Releases the pictures loaded from files that no TextureUse holds: taken out of the cache,
    // their GPU copies released through `renderer` (may be null), their memory freed on a worker
    // thread (inline without workers). Returns the bytes released.
    size_t releaseUnused(Release what, Renderer* renderer);
    // Bytes held by the pictures in the cache and by the ones decoded ahead.
    PictureBytes heldBytes() const;
    // The same per picture name, in no particular order.
    std::vector<std::pair<std::string, PictureBytes>> heldBytesByPicture() const;
    // Whether a picture of that name is in the cache (loaded, used or not).
    bool contains(std::string_view fileName) const { return textures_.count(fileName) != 0; }

    // Drops every texture and every preload (waiting for the pictures being decoded).
    void clear();
    size_t size() const { return textures_.size(); }
    // Pictures preloaded and not loaded yet, decoded or not (for tests).
    size_t pendingPreloads() const;
    // Waits until every preloaded picture is decoded (for tests and tools, whose files have all
    // arrived: see decodeFor).
    void finishPreloads();

  private:
    friend class Texture;
    using Decode = PictureDecode;
    void startWorkers();
    void stopWorkers();
    void work();
    // The first queued decoding that can run now, taken off the queue (null when none can):
    // decodings taken by the main thread or dropped leave the queue on the way, and a picture
    // whose file has not arrived yet (AssetSource::arrived) keeps its place until it has.
    std::shared_ptr<Decode> takeRunnable();
    // Decodes `job`, the lock released meanwhile.
    void run(Decode& job, std::unique_lock<std::mutex>& lock);
    // Queues a decoding (at the front when a loaded texture waits for it).
    void enqueue(std::shared_ptr<Decode> job, bool first);
    // Takes the preload of `name` off the books, as it stands; `done` says whether it is done
    // (only then may its results be read). `path` is where the name leads now. A queued one
    // moves to the front of the queue.
    std::shared_ptr<Decode> takePreload(std::string_view name,
                                        const std::optional<std::string>& path, bool& done);
    void drop(Decode& job);
    // Loads `name` on this thread: read, decode, report.
    std::unique_ptr<Texture> loadNow(const std::string& name);
    // Waits for (or does) the decoding `texture` waits for and hands its pixels over; reads a
    // dropped CPU copy again.
    void settle(Texture& texture);
    // The plain names of a list file; nullopt when the pack has no such list.
    std::optional<std::vector<std::string>> readList(std::string_view listFile);
    // Hands memory to the workers to free (inline when there are none).
    void discard(std::vector<uint8_t> pixels);
    void discard(std::vector<std::unique_ptr<Texture>> textures);
    void adopt(Texture& texture, Decode& job);

    // Looked up by string_view, so that finding a loaded picture allocates nothing.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::unique_ptr<Texture>, NameHash, std::equal_to<>> textures_;
    // Textures whose decoding is on its way, and those whose pixels came since the renderer
    // last took them (main thread only).
    std::vector<Texture*> waiting_;
    std::vector<Texture*> arrived_;

    // Guards everything below; `changed` wakes workers on new work and load on finished work.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, std::shared_ptr<Decode>, NameHash, std::equal_to<>> preloads_;
    std::deque<std::shared_ptr<Decode>> queue_;
    // Released memory the workers free.
    std::vector<std::vector<uint8_t>> freePixels_;
    std::vector<std::unique_ptr<Texture>> freeTextures_;
    bool stopping_ = false;
    unsigned workerLimit_ = defaultWorkerLimit();
    std::vector<std::thread> workers_;
    // Names of the kept lists' pictures (main thread only).
    std::unordered_set<std::string, NameHash, std::equal_to<>> kept_;
};

// One picture read and decoded by a worker (or by the main thread when it cannot wait).
struct PictureDecode {
    enum class State { queued, running, done, dropped };
    State state = State::queued;
    std::string name;
    std::string path;         // where the name led (AssetSource::locate), set by whoever found it
    bool verifyPath = false;  // main thread only: a worker found it, maybe under another root
    bool readFailed = false;  // the main thread then takes the ordinary path, which reports why
    bool decoded = false;
    int scenesLeft = TextureCache::kPreloadScenes;  // main thread only: see TextureCache::preload
    std::string why;                                // why the bytes did not decode
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

inline void Texture::settle() const {
    if (decode_ || released_) cache_->settle(const_cast<Texture&>(*this));
}

}  // namespace eng
