// A picture in memory: RGBA8 pixels with premultiplied alpha, row 0 at the top, as decoded from
// its file. The pixels stay on the CPU side (the headless render target samples them); a GPU
// backend uploads them once and keeps its handle in `gpuHandle`. A scene about to come can have
// its pictures decoded ahead on worker threads, so that building it decodes nothing.
//
//     eng::Texture* t = eng::TextureCache::get().load("MS_Play.png");  // never null
//     eng::Size size = t->size();                                       // 0 x 0 when missing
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
// file gives an empty 0 x 0 texture (logged once by the asset layer, when it is loaded);
// nothing stops. Everything but the decoding of preloaded pictures runs on the main thread.
class TextureCache {
  public:
    TextureCache() = default;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    ~TextureCache();

    static TextureCache& get();
    // A picture decoded ahead is taken as it is; one still being decoded is waited for.
    Texture* load(std::string_view fileName);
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
    // One preloaded picture: read and decoded by a worker, handed over to load.
    struct Preload {
        enum class State { queued, running, done, dropped };
        State state = State::queued;
        std::filesystem::path path;  // where the worker found the file
        bool readFailed = false;     // load then takes the ordinary path, which reports why
        std::string name;
        bool decoded = false;
        std::string why;  // why the bytes did not decode
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };
    void startWorkers();
    void stopWorkers();
    void work();
    // Takes the preload of `name` off the books, waiting for it when a worker has it.
    std::shared_ptr<Preload> takePreload(std::string_view name);

    // Looked up by string_view, so that finding a loaded picture allocates nothing.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::unique_ptr<Texture>, NameHash, std::equal_to<>> textures_;

    // Guards everything below; `changed` wakes workers on new work and load on finished work.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, std::shared_ptr<Preload>, NameHash, std::equal_to<>> preloads_;
    std::deque<std::shared_ptr<Preload>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace eng
