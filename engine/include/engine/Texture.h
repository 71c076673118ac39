// A picture in memory: RGBA8 pixels with premultiplied alpha, row 0 at the top, as decoded from
// its file. The pixels stay on the CPU side (the headless render target samples them); a GPU
// backend uploads them once and keeps its handle in `gpuHandle`.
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
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/Types.h"

namespace eng {

class TextureCache;
struct PictureDecode;

class Texture {
  public:
    Texture() = default;
    Texture(std::string name, int width, int height, std::vector<uint8_t> rgbaPremultiplied);

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {float(width_), float(height_)}; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    // False while the picture's pixels are still being decoded (its size is known already).
    bool ready() const { return decode_ == nullptr; }
    // Row-major RGBA8, premultiplied, top row first; width*height*4 bytes. Waits for pixels
    // still being decoded (main thread only).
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

  private:
    friend class TextureCache;
    void settle() const;

    std::string name_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    uint64_t version_ = 1;
    // While the pixels are on their way: the decoding and the cache that waits for it.
    std::shared_ptr<PictureDecode> decode_;
    TextureCache* cache_ = nullptr;
};

// Loads each picture once and keeps it for the life of the process. A missing file, or one
// whose header is not a usable PNG, gives an empty 0 x 0 texture, logged once by the asset layer
// when it is loaded; a file whose header is sound and whose data is not is logged when its
// decoding ends and its texture becomes empty then. Nothing stops. Everything but the decoding
// runs on the main thread.
class TextureCache {
  public:
    TextureCache() = default;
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
    // it between frames, so that a new scene's pictures arrive over frames, not in one.
    size_t decodeFor(double seconds);
    // Textures loaded whose pixels have not arrived yet.
    size_t picturesOnTheirWay() const { return waiting_.size(); }
    // Textures loaded whose pixels have arrived, not yet taken by the renderer (see
    // Renderer::prepareTextures).
    std::vector<Texture*>& arrivedPictures() { return arrived_; }
    // Waits for every loaded picture's pixels (screenshots, tests, tools).
    void finishPictures();
    // Decodes the named pictures on worker threads, for later loads. Names already loaded or on
    // their way are skipped; a missing or broken picture is left for load to report.
    void preload(std::vector<std::string> names);
    // The same for the names in a list file of the asset folder, one per line. No such list:
    // nothing happens (an art pack need not ship one).
    void preloadList(std::string_view listFile);
    // Largest list file read, and most names taken from one.
    static constexpr size_t kMaxListBytes = 1u << 20;
    static constexpr size_t kMaxListNames = 4096;
    // Adds a texture made in memory (render targets, glyph atlases) under a unique name.
    Texture* add(std::unique_ptr<Texture> texture);
    // Drops every texture and every preload (waiting for the pictures being decoded).
    void clear();
    size_t size() const { return textures_.size(); }
    // Pictures preloaded and not loaded yet, decoded or not (for tests).
    size_t pendingPreloads() const;
    // Waits until every preloaded picture is decoded (for tests and tools).
    void finishPreloads();

  private:
    friend class Texture;
    using Decode = PictureDecode;
    void startWorkers();
    void stopWorkers();
    void work();
    // Decodes the first picture of the queue, the lock released meanwhile.
    void runNext(std::unique_lock<std::mutex>& lock);
    // Queues a decoding (at the front when a loaded texture waits for it).
    void enqueue(std::shared_ptr<Decode> job, bool first);
    // Takes the preload of `name` off the books, as it stands; `done` says whether it is done
    // (only then may its results be read). `path` is where the name leads now. A queued one
    // moves to the front of the queue.
    std::shared_ptr<Decode> takePreload(std::string_view name,
                                        const std::optional<std::filesystem::path>& path,
                                        bool& done);
    void drop(Decode& job);
    // Loads `name` on this thread: read, decode, report.
    std::unique_ptr<Texture> loadNow(const std::string& name);
    // Waits for (or does) the decoding `texture` waits for and hands its pixels over.
    void settle(Texture& texture);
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
    bool stopping_ = false;
    unsigned workerLimit_ = defaultWorkerLimit();
    std::vector<std::thread> workers_;
};

// One picture read and decoded by a worker (or by the main thread when it cannot wait).
struct PictureDecode {
    enum class State { queued, running, done, dropped };
    State state = State::queued;
    std::string name;
    std::filesystem::path path;  // set by whoever found the file
    bool verifyPath = false;     // main thread only: a worker found it, maybe under another root
    bool readFailed = false;     // the main thread then takes the ordinary path, which reports why
    bool decoded = false;
    std::string why;  // why the bytes did not decode
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

inline void Texture::settle() const {
    if (decode_) cache_->settle(const_cast<Texture&>(*this));
}

}  // namespace eng
