// The picture cache's decoding, private to the engine: one job per picture read and decoded by a
// worker thread (or by the main thread when it cannot wait), the queue the workers take jobs
// from, and the memory they free for the main thread. Only TextureCache's sources include it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "PngRows.h"
#include "engine/TextureCache.h"

namespace eng {

// The largest side of a picture file the cache decodes.
inline constexpr int kMaxPictureSide = 4096;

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
    size_t budgeted = 0;   // main thread only: what the budget counts for a preload (its header)
    uint64_t askedAt = 0;  // main thread only: the cache's clock when it was preloaded
    std::string why;       // why the bytes did not decode
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // A decoding spread over frames (TextureCache::decodeFor): the file's bytes and the rows so
    // far, kept while the job waits in the queue for its next share.
    std::vector<unsigned char> bytes;
    std::unique_ptr<PngRows> rows;
};

using DecodeDeadline = std::chrono::steady_clock::time_point;
inline constexpr DecodeDeadline kNoDeadline = DecodeDeadline::max();

// Reads and decodes `job`, going on from where an earlier share left it, until `until` (at least
// a row); true once it is done. Only the caller touches the job meanwhile.
bool runDecode(PictureDecode& job, DecodeDeadline until = kNoDeadline);

// What the main thread and the workers share, under `mutex`; `changed` wakes workers on new work
// and the main thread on finished work.
struct TextureCache::Work {
    explicit Work(unsigned limit) : workerLimit(limit) {}
    ~Work() { stop(); }

    void start();
    // Finishes the picture being decoded, joins the workers and frees what they had not freed.
    void stop();
    // A worker's loop.
    void work();
    // The first queued decoding that can run now, taken off the queue (null when none can):
    // decodings taken by the main thread or dropped leave the queue on the way, and a picture
    // whose file has not arrived yet (AssetSource::arrived) keeps its place until it has.
    std::shared_ptr<PictureDecode> takeRunnable();
    // Decodes `job` until `until`, the lock released meanwhile; true when it is done (marked so),
    // false when it is not (queued again: its next share is the caller's to put in the queue).
    bool run(PictureDecode& job, std::unique_lock<std::mutex>& lock,
             DecodeDeadline until = kNoDeadline);

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<std::string, std::shared_ptr<PictureDecode>, NameHash, std::equal_to<>>
        preloads;
    std::deque<std::shared_ptr<PictureDecode>> queue;
    // Released memory the workers free.
    std::vector<std::vector<uint8_t>> freePixels;
    std::vector<std::unique_ptr<Texture>> freeTextures;
    bool stopping = false;
    std::atomic<uint64_t> decodes{0};  // pictures decoded from their files, on any thread
    unsigned workerLimit;
    std::vector<std::thread> workers;
};

}  // namespace eng
