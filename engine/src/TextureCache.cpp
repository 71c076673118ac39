#include "engine/TextureCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include "PictureDecoder.h"
#include "engine/Assets.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Renderer.h"

namespace eng {

using Decode = PictureDecode;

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

// The first bytes of a file, enough for the PNG signature and its IHDR chunk.
std::optional<PngHeader> readHeaderQuietly(const assets::AssetSource& source,
                                           std::string_view name) {
    const std::optional<std::vector<unsigned char>> head = source.readHead(name, 33);
    if (!head) return std::nullopt;
    std::optional<PngHeader> header = readPngHeader(*head);
    if (!header || header->width > uint32_t(kMaxPictureSide) ||
        header->height > uint32_t(kMaxPictureSide) ||
        uint64_t(header->width) * header->height * 4 > kMaxDecodedImageBytes)
        return std::nullopt;  // the ordinary path says why
    return header;
}

// What a picture of that size holds, RGBA8.
size_t rgbaBytes(uint32_t width, uint32_t height) {
    return size_t(width) * size_t(height) * 4;
}

// The renderer of the running context's director: the one that holds the pictures' GPU copies.
Renderer* directorsRenderer() {
    return Context::get().director().getRenderer();
}

// The cores this process may run on: a process pinned to some (taskset, a phone's scheduler
// keeping an app on its small cores) is told so by its affinity mask, not by the core count.
unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

TextureCache::TextureCache() : work_(std::make_unique<Work>(defaultWorkerLimit())) {
    letFreedPicturesLeaveTheProcess();
}

TextureCache::~TextureCache() {
    work_->stop();
}

TextureCache& TextureCache::get() {
    return Context::get().textures();
}

std::unique_ptr<Texture> TextureCache::loadNow(const std::string& name) {
    // readFile reports a missing or unsafe name itself.
    if (std::optional<std::vector<unsigned char>> bytes = assets::readFile(name)) {
        ++work_->decodes;
        std::string why;
        if (std::optional<DecodedImage> image = decodePng(*bytes, kMaxPictureSide, why))
            return std::make_unique<Texture>(name, image->width, image->height,
                                             std::move(image->pixels));
        assets::reportBroken(name, why);
    }
    return std::make_unique<Texture>(name, 0, 0, std::vector<uint8_t>{});
}

Texture* TextureCache::load(std::string_view fileName) {
    if (auto it = textures_.find(fileName); it != textures_.end()) {
        it->second->wantedFor_ = 0;  // the scene it was wanted for has it now
        it->second->lastUsed_ = ++clock_;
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
    Texture* result = enter(std::move(name), std::move(texture), ++clock_);
    keepWithinBudget(directorsRenderer());
    return result;
}

Texture* TextureCache::enter(std::string name, std::unique_ptr<Texture> texture,
                             uint64_t lastUsed) {
    texture->cache_ = this;
    texture->lastUsed_ = lastUsed;
    texture->budgeted_ = rgbaBytes(uint32_t(texture->width_), uint32_t(texture->height_));
    budgeted_ += texture->budgeted_;
    Texture* result = texture.get();
    textures_.emplace(std::move(name), std::move(texture));
    return result;
}

void TextureCache::adopt(Texture& texture, Decode& job) {
    texture.decode_ = nullptr;
    std::erase(waiting_, &texture);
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
    ++texture.version_;
    if (!texture.empty()) arrived_.push_back(&texture);
}

void TextureCache::adoptUnused(Decode& job) {
    // Decoded from the file the name led to then; a root changed since makes it someone else's.
    if (assets::source()->locate(job.name) != job.path) {
        discard(std::move(job.pixels));
        return;
    }
    enter(job.name,
          std::make_unique<Texture>(job.name, job.width, job.height, std::move(job.pixels)),
          job.askedAt);
}

void TextureCache::drop(Decode& job) {
    std::lock_guard lock(work_->mutex);
    if (job.state == Decode::State::queued) job.state = Decode::State::dropped;
}

void TextureCache::settle(const Texture& texture) {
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
    if (!texture.decode_) return;
    // Only the cache's own textures wait for a decoding: the one it owns under that name.
    auto own = textures_.find(texture.name_);
    if (own == textures_.end() || own->second.get() != &texture) return;
    Texture& waiting = *own->second;
    std::shared_ptr<Decode> job = waiting.decode_;
    std::unique_lock lock(work_->mutex);
    if (job->state == Decode::State::queued) {
        // No worker has it yet: decoding it here is no slower than waiting for one.
        work_->run(*job, lock);
    }
    work_->changed.wait(lock, [&] { return job->state == Decode::State::done; });
    lock.unlock();
    adopt(waiting, *job);
}

void TextureCache::collect() {
    if (waiting_.empty()) return;
    std::vector<Texture*> done;
    {
        std::lock_guard lock(work_->mutex);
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

std::shared_ptr<Decode> TextureCache::takePreload(std::string_view name,
                                                  const std::optional<std::string>& path,
                                                  bool& done) {
    std::lock_guard lock(work_->mutex);
    auto it = work_->preloads.find(name);
    if (it == work_->preloads.end()) return nullptr;
    std::shared_ptr<Decode> preload = std::move(it->second);
    work_->preloads.erase(it);
    preloadBytes_ -= preload->budgeted;  // counted for its texture from now on
    done = preload->state == Decode::State::done;
    if (done) {
        // Its results are the main thread's now: compared with the file the name leads to.
        if (!path || preload->path != *path) preload->readFailed = true;
    } else if (preload->state == Decode::State::running) {
        preload->verifyPath = true;  // compared when it is done
    } else if (preload->state == Decode::State::queued) {
        // Not started: it reads the file found here, first in the queue, as a picture a
        // texture waits for.
        if (path && !preload->rows) preload->path = *path;  // not begun on another file
        auto at = std::find(work_->queue.begin(), work_->queue.end(), preload);
        if (at != work_->queue.end()) {
            work_->queue.erase(at);
            work_->queue.push_front(preload);
        }
    }
    return preload;
}

void TextureCache::enqueue(std::shared_ptr<Decode> job, bool first) {
    {
        std::lock_guard lock(work_->mutex);
        if (first)
            work_->queue.push_front(std::move(job));
        else
            work_->queue.push_back(std::move(job));
    }
    work_->start();
    work_->changed.notify_all();
}

void TextureCache::preload(std::vector<std::string> names) {
    // What the budget counts for each new one comes from its header (nothing when the file is
    // missing, broken or not arrived yet), read before the workers are held up.
    const std::shared_ptr<const assets::AssetSource> source = assets::source();
    std::vector<std::pair<std::string, size_t>> fresh;
    for (std::string& name : names) {
        if (name.empty()) continue;
        if (auto it = textures_.find(name); it != textures_.end()) {
            it->second->wantedFor_ = kPreloadScenes;  // a scene to come shows it: kept until then
            it->second->lastUsed_ = ++clock_;
            continue;
        }
        const std::optional<PngHeader> header =
            source->arrived(name) ? readHeaderQuietly(*source, name) : std::nullopt;
        fresh.emplace_back(std::move(name), header ? rgbaBytes(header->width, header->height) : 0);
    }
    bool added = false;
    {
        std::lock_guard lock(work_->mutex);
        for (auto& [name, bytes] : fresh) {
            if (work_->preloads.count(name)) continue;
            auto preload = std::make_shared<Decode>();
            preload->name = name;
            preload->budgeted = bytes;
            preload->askedAt = ++clock_;
            preloadBytes_ += bytes;
            work_->preloads.emplace(std::move(name), preload);
            work_->queue.push_back(std::move(preload));
            added = true;
        }
    }
    // Room for what comes, before it is decoded.
    keepWithinBudget(directorsRenderer());
    if (!added) return;
    work_->start();
    work_->changed.notify_all();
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
    std::lock_guard lock(work_->mutex);
    return work_->preloads.size();
}

void TextureCache::finishPreloads() {
    std::unique_lock lock(work_->mutex);
    // Lending the workers a hand (or doing it all).
    while (std::shared_ptr<Decode> job = work_->takeRunnable()) work_->run(*job, lock);
    work_->changed.wait(lock, [&] {
        return std::all_of(work_->preloads.begin(), work_->preloads.end(), [](const auto& entry) {
            return entry.second->state == Decode::State::done;
        });
    });
}

unsigned TextureCache::defaultWorkerLimit() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 0;  // a build without threads: the frame loop decodes (decodeFor)
#endif
    const unsigned cores = usableCores();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

void TextureCache::setWorkerLimit(unsigned limit) {
    work_->stop();  // a picture being decoded is finished; the queue waits for the new workers
    {
        std::lock_guard lock(work_->mutex);
        work_->workerLimit = limit;
    }
    work_->start();
    work_->changed.notify_all();
}

void TextureCache::discard(std::vector<uint8_t> pixels) {
    {
        std::lock_guard lock(work_->mutex);
        if (work_->workerLimit == 0) return;  // freed here as it goes out of scope
        work_->freePixels.push_back(std::move(pixels));
    }
    work_->start();
    work_->changed.notify_one();
}

void TextureCache::discard(std::vector<std::unique_ptr<Texture>> textures) {
    if (textures.empty()) return;
    {
        std::lock_guard lock(work_->mutex);
        if (work_->workerLimit == 0) return;
        for (auto& t : textures) work_->freeTextures.push_back(std::move(t));
    }
    work_->start();
    work_->changed.notify_one();
}

Texture* TextureCache::findMade(std::string_view key) const {
    auto it = made_.find(key);
    return it == made_.end() ? nullptr : it->second.get();
}

Texture* TextureCache::addMade(std::string key, std::unique_ptr<Texture> texture) {
    if (!texture) return nullptr;
    Texture* result = texture.get();
    made_[std::move(key)] = std::move(texture);
    return result;
}

PictureBytes TextureCache::bytesOf(const Texture& texture, const Renderer* renderer) {
    return {texture.cpuBytes(), renderer ? renderer->gpuBytes(texture) : 0};
}

TextureCache::TextureMap::iterator TextureCache::takeOut(TextureMap& map, TextureMap::iterator it,
                                                         Renderer* renderer, Released& out) {
    Texture& t = *it->second;
    if (t.decode_) drop(*t.decode_);  // a worker busy with it finishes for nobody
    std::erase(waiting_, &t);
    std::erase(arrived_, &t);
    out.bytes += bytesOf(t, renderer).total();
    budgeted_ -= t.budgeted_;
    if (renderer) renderer->releaseTexture(t);
    out.textures.push_back(std::move(it->second));
    return map.erase(it);
}

size_t TextureCache::keepWithinBudget(Renderer* renderer) {
    if (budgetedBytes() <= budget_) return 0;
    std::vector<TextureMap::iterator> idle;
    for (auto it = textures_.begin(); it != textures_.end(); ++it) {
        const Texture& t = *it->second;
        if (t.uses() == 0 && t.cache_ && t.wantedFor_ == 0 && t.lastUsed_ < sceneStart_ &&
            !kept_.count(it->first))
            idle.push_back(it);
    }
    std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) {
        return a->second->lastUsed_ < b->second->lastUsed_;
    });
    Released out;
    for (TextureMap::iterator it : idle) {
        if (budgetedBytes() <= budget_) break;
        takeOut(textures_, it, renderer, out);
    }
    discard(std::move(out.textures));
    return out.bytes;
}

void TextureCache::setBudget(size_t bytes) {
    budget_ = bytes;
    keepWithinBudget(directorsRenderer());
}

uint64_t TextureCache::decodes() const {
    return work_->decodes.load();
}

size_t TextureCache::releaseUnused(Release what, Renderer* renderer) {
    const bool everything = what == Release::allUnused;
    Released out;
    sceneStart_ = ++clock_;
    for (auto it = textures_.begin(); it != textures_.end();) {
        Texture& t = *it->second;
        if (t.uses() > 0) t.lastUsed_ = sceneStart_;  // the running scene shows it
        // A picture a preload list wanted is kept for the scene changes it was wanted for.
        if (!everything && t.wantedFor_ > 0) --t.wantedFor_;
        // Low memory: every unused picture goes; otherwise the budget says (below).
        const bool unused = t.uses() == 0 && t.cache_;
        it = everything && unused ? takeOut(textures_, it, renderer, out) : std::next(it);
    }
    // Made pictures go with the last use, whatever the release.
    for (auto it = made_.begin(); it != made_.end();)
        it = it->second->uses() > 0 ? std::next(it) : takeOut(made_, it, renderer, out);
    // Pictures decoded ahead that no scene took within their time are no longer wanted, but for
    // the kept ones: those decoded become unused pictures like any other, under the budget (a
    // scene may still come for them); the rest go, and all of them when memory is low.
    std::vector<std::shared_ptr<Decode>> decodedAhead;
    {
        std::lock_guard lock(work_->mutex);
        for (auto it = work_->preloads.begin(); it != work_->preloads.end();) {
            Decode& job = *it->second;
            if (!everything && (kept_.count(it->first) || --job.scenesLeft > 0)) {
                ++it;
                continue;
            }
            if (job.state == Decode::State::queued) job.state = Decode::State::dropped;
            if (!everything && job.state == Decode::State::done && job.decoded && !job.readFailed)
                decodedAhead.push_back(it->second);
            else if (job.state == Decode::State::done)
                out.bytes += job.pixels.size();
            preloadBytes_ -= job.budgeted;
            it = work_->preloads.erase(it);
        }
    }
    for (const std::shared_ptr<Decode>& job : decodedAhead) adoptUnused(*job);
    discard(std::move(out.textures));
    return out.bytes + (everything ? 0 : keepWithinBudget(renderer));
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
    const Renderer* renderer = directorsRenderer();
    std::vector<std::pair<std::string, PictureBytes>> out;
    out.reserve(textures_.size() + made_.size() + owned_.size());
    std::lock_guard lock(work_->mutex);
    // Decoded pixels not handed over yet count for the picture they are for.
    const auto decoded = [](const Decode* job) {
        return job && job->state == Decode::State::done ? job->pixels.size() : 0;
    };
    for (const auto& [name, texture] : textures_) {
        PictureBytes b = bytesOf(*texture, renderer);
        b.cpu += decoded(texture->decode_.get());
        out.emplace_back(name, b);
    }
    for (const auto& [key, texture] : made_)
        out.emplace_back(texture->name(), bytesOf(*texture, renderer));
    for (const Texture* texture : owned_)
        out.emplace_back(texture->name(), bytesOf(*texture, renderer));
    for (const auto& [name, job] : work_->preloads)
        out.emplace_back(name, PictureBytes{decoded(job.get()), 0});
    return out;
}

size_t TextureCache::decodeFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    size_t decoded = 0;
    std::unique_lock lock(work_->mutex);
    while (std::shared_ptr<Decode> job = work_->takeRunnable()) {
        if (!work_->run(*job, lock, until)) {
            // A large picture's share for this frame is spent: its next rows come first next time.
            work_->queue.push_front(std::move(job));
            break;
        }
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
        texture = std::make_unique<Texture>(name, texture->width(), texture->height(),
                                            std::move(texture->mutablePixels()));
    }
    Texture* result = texture.get();
    textures_.emplace(std::move(name), std::move(texture));
    return result;
}

void TextureCache::clear() {
    work_->stop();  // a picture being decoded is finished first; the rest are dropped
    {
        std::lock_guard lock(work_->mutex);
        for (auto& job : work_->queue) job->state = Decode::State::dropped;
        work_->queue.clear();
        work_->preloads.clear();
    }
    waiting_.clear();
    arrived_.clear();
    textures_.clear();
    made_.clear();
    kept_.clear();
    budgeted_ = preloadBytes_ = 0;
}

}  // namespace eng
