#include "PictureDecoder.h"

#include <chrono>

#include "engine/Assets.h"
#include "engine/Image.h"

namespace eng {
namespace {
// How often a worker with only pictures whose files have not arrived looks at the queue again.
constexpr auto kArrivalPoll = std::chrono::milliseconds(50);
}  // namespace

bool runDecode(PictureDecode& job, DecodeDeadline until) {
    if (!job.rows) {
        // The source of the moment; a root changed meanwhile is caught by comparing `path`.
        const std::shared_ptr<const assets::AssetSource> source = assets::source();
        if (job.path.empty()) {
            std::optional<std::string> path = source->locate(job.name);
            if (!path) {
                job.readFailed = true;
                return true;
            }
            job.path = std::move(*path);
        }
        // A failed read is left to the main thread, whose ordinary read reports why.
        assets::Read read = source->readWhole(job.name, assets::kMaxAssetBytes);
        if (read.status != assets::Read::Status::ok) {
            job.readFailed = true;
            return true;
        }
        job.bytes = std::move(read.bytes);
        job.rows = std::make_unique<PngRows>(job.bytes, kMaxPictureSide);
    }
    if (!job.rows->step(until)) return false;
    if (std::optional<DecodedImage> image = job.rows->take()) {
        job.width = image->width;
        job.height = image->height;
        job.pixels = std::move(image->pixels);
        job.decoded = true;
    } else {
        job.why = job.rows->why();
    }
    job.rows.reset();
    job.bytes = {};
    return true;
}

void TextureCache::Work::start() {
    std::lock_guard lock(mutex);
    if (!workers.empty()) return;
    stopping = false;
    for (unsigned i = 0; i < workerLimit; ++i) workers.emplace_back([this] { work(); });
}

void TextureCache::Work::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers) worker.join();
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::unique_ptr<Texture>> textures;
    {
        std::lock_guard lock(mutex);
        workers.clear();
        stopping = false;
        // What the workers had not freed yet goes now: no worker may come for it.
        pixels = std::move(freePixels);
        textures = std::move(freeTextures);
        freePixels.clear();
        freeTextures.clear();
    }
}

void TextureCache::Work::work() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] {
            return stopping || !queue.empty() || !freePixels.empty() || !freeTextures.empty();
        });
        if (stopping) return;
        if (!freePixels.empty() || !freeTextures.empty()) {
            // Freed here, the lock released: the main thread never waits for it.
            std::vector<std::vector<uint8_t>> pixels = std::move(freePixels);
            std::vector<std::unique_ptr<Texture>> textures = std::move(freeTextures);
            freePixels.clear();
            freeTextures.clear();
            lock.unlock();
            pixels.clear();
            textures.clear();
            lock.lock();
            continue;
        }
        if (std::shared_ptr<PictureDecode> job = takeRunnable()) {
            run(*job, lock);
            continue;
        }
        // Only pictures whose files are still on their way: look again in a while.
        changed.wait_for(lock, kArrivalPoll);
    }
}

std::shared_ptr<PictureDecode> TextureCache::Work::takeRunnable() {
    std::shared_ptr<const assets::AssetSource> source;
    for (auto it = queue.begin(); it != queue.end();) {
        if ((*it)->state != PictureDecode::State::queued) {  // taken by the main thread or dropped
            it = queue.erase(it);
            continue;
        }
        if (!source) source = assets::source();
        if (!source->arrived((*it)->name)) {
            ++it;
            continue;
        }
        std::shared_ptr<PictureDecode> job = std::move(*it);
        queue.erase(it);
        return job;
    }
    return nullptr;
}

bool TextureCache::Work::run(PictureDecode& job, std::unique_lock<std::mutex>& lock,
                             DecodeDeadline until) {
    job.state = PictureDecode::State::running;
    lock.unlock();
    const bool done = runDecode(job, until);  // only this thread touches the job meanwhile
    lock.lock();
    if (!done) {
        job.state = PictureDecode::State::queued;
        return false;
    }
    ++decodes;
    job.state = PictureDecode::State::done;
    changed.notify_all();
    return true;
}

}  // namespace eng
