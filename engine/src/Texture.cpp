#include "engine/Texture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/Assets.h"
#include "engine/Context.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Renderer.h"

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

void Texture::releasePixelsAfterUpload() {
    if (keepsPixels() || decode_ || released_ || pixels_.empty()) return;
    cache_->discard(std::move(pixels_));
    pixels_ = {};
    released_ = true;
}

PictureBytes Texture::bytes() const {
    const size_t size = size_t(width_) * size_t(height_) * 4;
    return {pixels_.size(), gpuHandle ? size : 0};
}

void Texture::fill(Color4B c) {
    std::vector<uint8_t>& px = mutablePixels();
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
        px[i + 3] = c.a;
    }
    touch();
}

TextureCache::~TextureCache() {
    stopWorkers();
}

namespace {

// glibc's allocator keeps freed memory for reuse and, by default, raises the size it takes from
// the system by mapping each time a mapped block is freed, so released pictures' memory would
// stay resident. A fixed trim threshold hands memory back once this much is free at a heap's
// end and keeps large blocks mapped (freed at once). Other allocators return memory themselves.
void letFreedPicturesLeaveTheProcess() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

TextureCache::TextureCache() {
    letFreedPicturesLeaveTheProcess();
}

TextureCache& TextureCache::get() {
    return Context::get().textures();
}

namespace {

constexpr int kMaxSide = 4096;
// How often a worker with only pictures whose files have not arrived looks at the queue again.
constexpr auto kArrivalPoll = std::chrono::milliseconds(50);

// The first bytes of a file, enough for the PNG signature and its IHDR chunk.
std::optional<PngHeader> readHeaderQuietly(const assets::AssetSource& source,
                                           std::string_view name) {
    const std::optional<std::vector<unsigned char>> head = source.readHead(name, 33);
    if (!head) return std::nullopt;
    std::optional<PngHeader> header = readPngHeader(*head);
    if (!header || header->width > uint32_t(kMaxSide) || header->height > uint32_t(kMaxSide) ||
        uint64_t(header->width) * header->height * 4 > kMaxDecodedImageBytes)
        return std::nullopt;  // the ordinary path says why
    return header;
}

// Reads and decodes `job` (on a worker or, when nobody can wait, on the main thread). Only the
// caller touches the job until it is marked done.
void runDecode(PictureDecode& job) {
    // The source of the moment; a root changed meanwhile is caught by comparing `path`.
    const std::shared_ptr<const assets::AssetSource> source = assets::source();
    if (job.path.empty()) {
        std::optional<std::string> path = source->locate(job.name);
        if (!path) {
            job.readFailed = true;
            return;
        }
        job.path = std::move(*path);
    }
    // A failed read is left to the main thread, whose ordinary read reports why.
    assets::Read read = source->readWhole(job.name, assets::kMaxAssetBytes);
    if (read.status != assets::Read::Status::ok) {
        job.readFailed = true;
        return;
    }
    std::string why;
    if (std::optional<DecodedImage> image = decodePng(read.bytes, kMaxSide, why)) {
        job.width = image->width;
        job.height = image->height;
        job.pixels = std::move(image->pixels);
        job.decoded = true;
    } else {
        job.why = std::move(why);
    }
}

}  // namespace

std::unique_ptr<Texture> TextureCache::loadNow(const std::string& name) {
    // readFile reports a missing or unsafe name itself.
    if (std::optional<std::vector<unsigned char>> bytes = assets::readFile(name)) {
        std::string why;
        if (std::optional<DecodedImage> image = decodePng(*bytes, kMaxSide, why))
            return std::make_unique<Texture>(name, image->width, image->height,
                                             std::move(image->pixels));
        assets::reportBroken(name, why);
    }
    return std::make_unique<Texture>(name, 0, 0, std::vector<uint8_t>{});
}

Texture* TextureCache::load(std::string_view fileName) {
    if (auto it = textures_.find(fileName); it != textures_.end()) {
        it->second->wantedFor_ = 0;  // the scene it was wanted for has it now
        return it->second.get();
    }
    std::string name(fileName);

    const std::shared_ptr<const assets::AssetSource> source = assets::source();
    std::optional<std::string> path = source->locate(fileName);
    bool done = false;
    std::shared_ptr<Decode> job = takePreload(fileName, path, done);
    std::unique_ptr<Texture> texture;
    if (job && done) {
        texture = std::make_unique<Texture>(name, 0, 0, std::vector<uint8_t>{});
        adopt(*texture, *job);
    } else if (std::optional<PngHeader> header =
                   path ? readHeaderQuietly(*source, fileName) : std::nullopt) {
        texture = std::make_unique<Texture>(name, 0, 0, std::vector<uint8_t>{});
        texture->width_ = int(header->width);
        texture->height_ = int(header->height);
        if (!job) {
            job = std::make_shared<Decode>();
            job->name = name;
            job->path = *path;
            enqueue(job, /*first=*/true);
        }
        texture->decode_ = std::move(job);
        waiting_.push_back(texture.get());
    } else {
        if (job) drop(*job);
        texture = loadNow(name);  // says why
        if (!texture->empty()) arrived_.push_back(texture.get());
    }
    texture->cache_ = this;
    Texture* result = texture.get();
    textures_.emplace(std::move(name), std::move(texture));
    return result;
}

void TextureCache::adopt(Texture& texture, Decode& job) {
    texture.decode_ = nullptr;
    std::erase(waiting_, &texture);
    ++texture.version_;
    // A worker that looked the file up itself may have done so under an earlier root: its work
    // counts only when the name still leads to the same file.
    if (job.readFailed || (job.verifyPath && assets::source()->locate(texture.name_) != job.path)) {
        // The ordinary path reads it again and reports what is wrong.
        std::unique_ptr<Texture> now = loadNow(texture.name_);
        texture.width_ = now->width_;
        texture.height_ = now->height_;
        texture.pixels_ = std::move(now->pixels_);
    } else if (job.decoded) {
        texture.width_ = job.width;
        texture.height_ = job.height;
        texture.pixels_ = std::move(job.pixels);
    } else {
        assets::reportBroken(texture.name_, job.why);
        texture.width_ = texture.height_ = 0;
        texture.pixels_.clear();
    }
    if (!texture.empty()) arrived_.push_back(&texture);
}

void TextureCache::drop(Decode& job) {
    std::lock_guard lock(mutex_);
    if (job.state == Decode::State::queued) job.state = Decode::State::dropped;
}

void TextureCache::settle(Texture& texture) {
    if (texture.released_) {
        // Read from the file again: something wants the pixels on the CPU after all.
        texture.released_ = false;
        std::unique_ptr<Texture> now = loadNow(texture.name_);
        if (now->width_ != texture.width_ || now->height_ != texture.height_) {
            if (!now->empty())
                log::warn("texture", "picture %s changed its size since it was loaded: dropped",
                          texture.name_.c_str());
            texture.width_ = texture.height_ = 0;
        } else {
            texture.pixels_ = std::move(now->pixels_);
        }
        return;
    }
    std::shared_ptr<Decode> job = texture.decode_;
    std::unique_lock lock(mutex_);
    if (job->state == Decode::State::queued) {
        // No worker has it yet: decoding it here is no slower than waiting for one.
        job->state = Decode::State::running;
        lock.unlock();
        runDecode(*job);
        lock.lock();
        job->state = Decode::State::done;
    }
    changed_.wait(lock, [&] { return job->state == Decode::State::done; });
    lock.unlock();
    adopt(texture, *job);
}

void TextureCache::collect() {
    if (waiting_.empty()) return;
    std::vector<Texture*> done;
    {
        std::lock_guard lock(mutex_);
        for (Texture* t : waiting_)
            if (t->decode_->state == Decode::State::done) done.push_back(t);
    }
    for (Texture* t : done) {
        std::shared_ptr<Decode> job = t->decode_;  // adopt lets go of the texture's hold
        adopt(*t, *job);
    }
}

void TextureCache::finishPictures() {
    while (!waiting_.empty()) settle(*waiting_.front());
}

std::shared_ptr<TextureCache::Decode> TextureCache::takePreload(
    std::string_view name, const std::optional<std::string>& path, bool& done) {
    std::lock_guard lock(mutex_);
    auto it = preloads_.find(name);
    if (it == preloads_.end()) return nullptr;
    std::shared_ptr<Decode> preload = std::move(it->second);
    preloads_.erase(it);
    done = preload->state == Decode::State::done;
    if (done) {
        // Its results are the main thread's now: compared with the file the name leads to.
        if (!path || preload->path != *path) preload->readFailed = true;
    } else if (preload->state == Decode::State::running) {
        preload->verifyPath = true;  // compared when it is done
    } else if (preload->state == Decode::State::queued) {
        // Not started: it reads the file found here, first in the queue, as a picture a
        // texture waits for.
        if (path) preload->path = *path;
        auto at = std::find(queue_.begin(), queue_.end(), preload);
        if (at != queue_.end()) {
            queue_.erase(at);
            queue_.push_front(preload);
        }
    }
    return preload;
}

void TextureCache::enqueue(std::shared_ptr<Decode> job, bool first) {
    {
        std::lock_guard lock(mutex_);
        if (first)
            queue_.push_front(std::move(job));
        else
            queue_.push_back(std::move(job));
    }
    startWorkers();
    changed_.notify_all();
}

void TextureCache::preload(std::vector<std::string> names) {
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        for (std::string& name : names) {
            if (name.empty()) continue;
            if (auto it = textures_.find(name); it != textures_.end()) {
                it->second->wantedFor_ =
                    kPreloadScenes;  // a scene to come shows it: kept until it loads it
                continue;
            }
            if (preloads_.count(name)) continue;
            auto preload = std::make_shared<Decode>();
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
    if (std::optional<std::vector<std::string>> names = readList(listFile))
        preload(std::move(*names));
}

void TextureCache::keepList(std::string_view listFile) {
    std::optional<std::vector<std::string>> names = readList(listFile);
    if (!names) return;
    for (const std::string& name : *names) kept_.insert(name);
    preload(std::move(*names));
}

std::optional<std::vector<std::string>> TextureCache::readList(std::string_view listFile) {
    // Quietly nothing when the pack has no such list; a list that is there but unusable is logged.
    if (!assets::exists(listFile)) return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes = assets::readFile(listFile, kMaxListBytes);
    if (!bytes) return std::nullopt;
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
    return names;
}

size_t TextureCache::pendingPreloads() const {
    std::lock_guard lock(mutex_);
    return preloads_.size();
}

void TextureCache::finishPreloads() {
    std::unique_lock lock(mutex_);
    // Lending the workers a hand (or doing it all).
    while (std::shared_ptr<Decode> job = takeRunnable()) run(*job, lock);
    changed_.wait(lock, [&] {
        return std::all_of(preloads_.begin(), preloads_.end(), [](const auto& entry) {
            return entry.second->state == Decode::State::done;
        });
    });
}

unsigned TextureCache::defaultWorkerLimit() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 0;  // a build without threads: the frame loop decodes (decodeFor)
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

void TextureCache::setWorkerLimit(unsigned limit) {
    stopWorkers();  // a picture being decoded is finished; the queue waits for the new workers
    {
        std::lock_guard lock(mutex_);
        workerLimit_ = limit;
    }
    startWorkers();
    changed_.notify_all();
}

void TextureCache::startWorkers() {
    std::lock_guard lock(mutex_);
    if (!workers_.empty()) return;
    stopping_ = false;
    for (unsigned i = 0; i < workerLimit_; ++i) workers_.emplace_back([this] { work(); });
}

void TextureCache::stopWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::unique_ptr<Texture>> textures;
    {
        std::lock_guard lock(mutex_);
        workers_.clear();
        stopping_ = false;
        // What the workers had not freed yet goes now: no worker may come for it.
        pixels = std::move(freePixels_);
        textures = std::move(freeTextures_);
        freePixels_.clear();
        freeTextures_.clear();
    }
}

void TextureCache::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] {
            return stopping_ || !queue_.empty() || !freePixels_.empty() || !freeTextures_.empty();
        });
        if (stopping_) return;
        if (!freePixels_.empty() || !freeTextures_.empty()) {
            // Freed here, the lock released: the main thread never waits for it.
            std::vector<std::vector<uint8_t>> pixels = std::move(freePixels_);
            std::vector<std::unique_ptr<Texture>> textures = std::move(freeTextures_);
            freePixels_.clear();
            freeTextures_.clear();
            lock.unlock();
            pixels.clear();
            textures.clear();
            lock.lock();
            continue;
        }
        if (std::shared_ptr<Decode> job = takeRunnable()) {
            run(*job, lock);
            continue;
        }
        // Only pictures whose files are still on their way: look again in a while.
        changed_.wait_for(lock, kArrivalPoll);
    }
}

void TextureCache::discard(std::vector<uint8_t> pixels) {
    {
        std::lock_guard lock(mutex_);
        if (workerLimit_ == 0) return;  // freed here as it goes out of scope
        freePixels_.push_back(std::move(pixels));
    }
    startWorkers();
    changed_.notify_one();
}

void TextureCache::discard(std::vector<std::unique_ptr<Texture>> textures) {
    if (textures.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (workerLimit_ == 0) return;
        for (auto& t : textures) freeTextures_.push_back(std::move(t));
    }
    startWorkers();
    changed_.notify_one();
}

size_t TextureCache::releaseUnused(Release what, Renderer* renderer) {
    const bool everything = what == Release::allUnused;
    std::vector<std::unique_ptr<Texture>> released;
    size_t bytes = 0;
    for (auto it = textures_.begin(); it != textures_.end();) {
        Texture& t = *it->second;
        // A picture a preload list wanted is kept for the scene changes it was wanted for.
        const bool wanted = !everything && t.wantedFor_ > 0 && --t.wantedFor_ > 0;
        const bool keep =
            t.uses() > 0 || !t.cache_ || wanted || (!everything && kept_.count(it->first));
        if (keep) {
            ++it;
            continue;
        }
        if (t.decode_) drop(*t.decode_);  // a worker busy with it finishes for nobody
        std::erase(waiting_, &t);
        std::erase(arrived_, &t);
        if (renderer && t.gpuHandle) renderer->releaseTexture(t);
        bytes += t.bytes().total();
        released.push_back(std::move(it->second));
        it = textures_.erase(it);
    }
    {
        // Pictures decoded ahead that no scene took within their time go too, but for the kept
        // ones (all of them when memory is low).
        std::lock_guard lock(mutex_);
        for (auto it = preloads_.begin(); it != preloads_.end();) {
            Decode& job = *it->second;
            if (!everything && (kept_.count(it->first) || --job.scenesLeft > 0)) {
                ++it;
                continue;
            }
            if (job.state == Decode::State::queued) job.state = Decode::State::dropped;
            if (job.state == Decode::State::done) bytes += job.pixels.size();
            it = preloads_.erase(it);
        }
    }
    discard(std::move(released));
    return bytes;
}

PictureBytes TextureCache::heldBytes() const {
    PictureBytes sum;
    for (const auto& [name, bytes] : heldBytesByPicture()) {
        (void)name;
        sum += bytes;
    }
    return sum;
}

std::vector<std::pair<std::string, PictureBytes>> TextureCache::heldBytesByPicture() const {
    std::vector<std::pair<std::string, PictureBytes>> out;
    out.reserve(textures_.size() + preloads_.size());
    std::lock_guard lock(mutex_);
    // Decoded pixels not handed over yet count for the picture they are for.
    const auto decoded = [](const Decode* job) {
        return job && job->state == Decode::State::done ? job->pixels.size() : 0;
    };
    for (const auto& [name, texture] : textures_) {
        PictureBytes b = texture->bytes();
        b.cpu += decoded(texture->decode_.get());
        out.emplace_back(name, b);
    }
    for (const auto& [name, job] : preloads_)
        out.emplace_back(name, PictureBytes{decoded(job.get()), 0});
    return out;
}

std::shared_ptr<TextureCache::Decode> TextureCache::takeRunnable() {
    std::shared_ptr<const assets::AssetSource> source;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if ((*it)->state != Decode::State::queued) {  // taken by the main thread or dropped
            it = queue_.erase(it);
            continue;
        }
        if (!source) source = assets::source();
        if (!source->arrived((*it)->name)) {
            ++it;
            continue;
        }
        std::shared_ptr<Decode> job = std::move(*it);
        queue_.erase(it);
        return job;
    }
    return nullptr;
}

void TextureCache::run(Decode& job, std::unique_lock<std::mutex>& lock) {
    job.state = Decode::State::running;
    lock.unlock();
    runDecode(job);  // only this thread touches the job until it is marked done
    lock.lock();
    job.state = Decode::State::done;
    changed_.notify_all();
}

size_t TextureCache::decodeFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t decoded = 0;
    std::unique_lock lock(mutex_);
    while (std::shared_ptr<Decode> job = takeRunnable()) {
        run(*job, lock);
        ++decoded;
        if (std::chrono::steady_clock::now() >= until) break;
    }
    return decoded;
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
        for (auto& job : queue_) job->state = Decode::State::dropped;
        queue_.clear();
        preloads_.clear();
    }
    waiting_.clear();
    arrived_.clear();
    textures_.clear();
    kept_.clear();
    freePixels_.clear();
    freeTextures_.clear();
}

}  // namespace eng
