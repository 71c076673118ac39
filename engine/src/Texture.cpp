#include "engine/Texture.h"

#include <algorithm>
#include <cstdio>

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

TextureCache::~TextureCache() {
    stopWorkers();
}

TextureCache& TextureCache::get() {
    static TextureCache cache;
    return cache;
}

namespace {

// The file's bytes, read on a worker: nothing here logs or touches shared state. Nullopt on any
// failure; the main thread then reads it again the ordinary way, which reports why.
std::optional<std::vector<unsigned char>> readQuietly(const std::filesystem::path& path,
                                                      size_t maxBytes) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > maxBytes) return std::nullopt;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    unsigned char extra;
    const bool grew = std::fread(&extra, 1, 1, file) == 1;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got != bytes.size() || grew) return std::nullopt;
    return bytes;
}

constexpr size_t kMaxFileBytes = 64u << 20;  // as assets::readFile
constexpr int kMaxSide = 4096;

}  // namespace

Texture* TextureCache::load(std::string_view fileName) {
    if (auto it = textures_.find(fileName); it != textures_.end()) return it->second.get();
    std::string name(fileName);

    auto texture = std::make_unique<Texture>(name, 0, 0, std::vector<uint8_t>{});
    std::shared_ptr<Preload> ready = takePreload(fileName);
    // The root may have changed since the worker looked the name up: use its result only when
    // the name still leads to the same file.
    if (ready && !ready->readFailed && assets::resolve(fileName) == ready->path) {
        if (ready->decoded)
            texture = std::make_unique<Texture>(name, ready->width, ready->height,
                                                std::move(ready->pixels));
        else
            assets::reportBroken(fileName, ready->why);
    } else if (std::optional<std::vector<unsigned char>> bytes = assets::readFile(fileName)) {
        // readFile reports a missing or unsafe name itself.
        std::string why;
        if (std::optional<DecodedImage> image = decodePng(*bytes, kMaxSide, why))
            texture = std::make_unique<Texture>(name, image->width, image->height,
                                                std::move(image->pixels));
        else
            assets::reportBroken(fileName, why);
    }
    Texture* result = texture.get();
    textures_.emplace(std::move(name), std::move(texture));
    return result;
}

std::shared_ptr<TextureCache::Preload> TextureCache::takePreload(std::string_view name) {
    std::unique_lock lock(mutex_);
    auto it = preloads_.find(name);
    if (it == preloads_.end()) return nullptr;
    std::shared_ptr<Preload> preload = std::move(it->second);
    preloads_.erase(it);
    if (preload->state == Preload::State::queued) {
        // Not started yet: decoding it here is no slower than waiting for a worker.
        preload->state = Preload::State::dropped;
        return nullptr;
    }
    changed_.wait(lock, [&] { return preload->state == Preload::State::done; });
    return preload;
}

void TextureCache::preload(std::vector<std::string> names) {
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        for (std::string& name : names) {
            if (name.empty() || textures_.count(name) || preloads_.count(name)) continue;
            auto preload = std::make_shared<Preload>();
            preload->name = name;
            preloads_.emplace(std::move(name), preload);
            queue_.push_back(std::move(preload));
            added = true;
        }
    }
    if (!added) return;
    startWorkers();
    changed_.notify_all();
}

void TextureCache::preloadList(std::string_view listFile) {
    // Quietly nothing when the pack has no such list; a list that is there but unusable is logged.
    if (!assets::exists(listFile)) return;
    std::optional<std::vector<unsigned char>> bytes = assets::readFile(listFile, kMaxListBytes);
    if (!bytes) return;
    std::vector<std::string> names;
    size_t skipped = 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Plain file names only: no folders, no control bytes, nothing over a file name's length.
        const bool plain =
            line.size() <= 255 && line != "." && line != ".." &&
            std::none_of(line.begin(), line.end(), [](char c) {
                return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
            });
        if (!plain || names.size() >= kMaxListNames) {
            ++skipped;
            continue;
        }
        names.emplace_back(line);
    }
    if (skipped)
        log::warn("texture", "preload list %s: %zu unusable names skipped",
                  std::string(listFile).c_str(), skipped);
    preload(std::move(names));
}

size_t TextureCache::pendingPreloads() const {
    std::lock_guard lock(mutex_);
    return preloads_.size();
}

void TextureCache::finishPreloads() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return std::all_of(preloads_.begin(), preloads_.end(), [](const auto& entry) {
            return entry.second->state == Preload::State::done;
        });
    });
}

void TextureCache::startWorkers() {
    std::lock_guard lock(mutex_);
    if (!workers_.empty()) return;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned count = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
    stopping_ = false;
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

void TextureCache::stopWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    std::lock_guard lock(mutex_);
    workers_.clear();
    stopping_ = false;
}

void TextureCache::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Preload> job = std::move(queue_.front());
        queue_.pop_front();
        if (job->state != Preload::State::queued) continue;  // taken by load or cleared
        job->state = Preload::State::running;
        lock.unlock();

        // Only this worker touches the job until it is marked done.
        std::optional<std::filesystem::path> path = assets::resolve(job->name);
        std::optional<std::vector<unsigned char>> bytes;
        if (path) bytes = readQuietly(*path, kMaxFileBytes);
        if (!bytes) {
            job->readFailed = true;
        } else {
            job->path = std::move(*path);
            std::string why;
            if (std::optional<DecodedImage> image = decodePng(*bytes, kMaxSide, why)) {
                job->width = image->width;
                job->height = image->height;
                job->pixels = std::move(image->pixels);
                job->decoded = true;
            } else {
                job->why = std::move(why);
            }
        }

        lock.lock();
        job->state = Preload::State::done;
        changed_.notify_all();
    }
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
    stopWorkers();  // a picture being decoded is finished first; the rest are dropped
    {
        std::lock_guard lock(mutex_);
        for (auto& job : queue_) job->state = Preload::State::dropped;
        queue_.clear();
        preloads_.clear();
    }
    textures_.clear();
}

}  // namespace eng
