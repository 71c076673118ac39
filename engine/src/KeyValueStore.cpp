#include "engine/KeyValueStore.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "StoreJson.h"
#include "engine/Context.h"
#include "engine/Log.h"

namespace eng {
namespace {

constexpr std::string_view kTag = "KeyValueStore";

using Json = nlohmann::json;
using atomicfile::ReadResult;

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;  // a browser build without workers: flushSoon writes at once
#else
constexpr bool kThreads = true;
#endif

// How many times this process was forked from its parent. A child has none of its parent's
// threads: a writer made before the fork is no use in it (and may have been stopped holding its
// lock), so the child makes its own.
std::atomic<unsigned> gForks{0};
void countFork() {
    gForks.fetch_add(1, std::memory_order_relaxed);
}

// Keeps a parent's writer reachable and never frees it: its lock and condition variables may be
// as the parent's thread left them, so nothing of it is touched, destroyed or joined.
template <typename Writer>
void abandon(std::unique_ptr<Writer> w) {
    static auto* abandoned = new std::vector<Writer*>;
    abandoned->push_back(w.release());
}

}  // namespace

namespace detail {
std::atomic<std::chrono::milliseconds>& storeWriteDelay() {
    static std::atomic<std::chrono::milliseconds> delay{KeyValueStore::kDefaultWriteDelay};
    return delay;
}
}  // namespace detail

// The writer thread's state; every field but `thread` and `forks` under `mutex`.
struct KeyValueStore::Writer {
    std::mutex mutex;
    std::condition_variable wake;  // asked, someone waits for the write, or stop
    std::condition_variable idle;  // nothing asked and nothing being written
    bool asked = false;            // a write is wanted
    bool writing = false;          // the thread is writing (outside the lock)
    bool stop = false;             // the store goes: write what is asked, then end
    int waiters = 0;               // finishWrites calls waiting: no more gathering
    unsigned forks = 0;            // gForks when made: a forked child's copy has no thread
    std::thread thread;
};

KeyValueStore::KeyValueStore() = default;

KeyValueStore::~KeyValueStore() {
    std::unique_ptr<Writer> w;
    {
        std::lock_guard lock(writerMutex_);
        w = std::move(writer_);
    }
    if (!w) return;
    if (w->forks != gForks.load()) {
        abandon(std::move(w));  // the parent's (see writer())
        return;
    }
    {
        std::lock_guard lock(w->mutex);
        w->stop = true;
    }
    w->wake.notify_all();
    w->thread.join();
}

KeyValueStore::Writer* KeyValueStore::writer() {
    static std::once_flag atFork;
    std::call_once(atFork, [] { ::pthread_atfork(nullptr, nullptr, &countFork); });
    std::lock_guard lock(writerMutex_);
    // Made by a parent before this process was forked: its thread is not here.
    if (writer_ && writer_->forks != gForks.load()) abandon(std::move(writer_));
    if (!writer_) {
        writer_ = std::make_unique<Writer>();
        writer_->forks = gForks.load();
        writer_->thread = std::thread([this, w = writer_.get()] { runWriter(*w); });
    }
    return writer_.get();
}

void KeyValueStore::runWriter(Writer& w) {
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return w.asked || w.stop; });
        if (!w.asked) break;
        // Let the rest of a burst arrive: the host's writes come a few at a time.
        const auto until = std::chrono::steady_clock::now() + detail::storeWriteDelay().load();
        w.wake.wait_until(lock, until, [&] { return w.stop || w.waiters > 0; });
        w.asked = false;
        w.writing = true;
        lock.unlock();
        flushIfChanged();  // the whole map as it is now: every write asked so far
        lock.lock();
        w.writing = false;
        if (!w.asked) w.idle.notify_all();
    }
    w.idle.notify_all();
}

void KeyValueStore::flushSoon() {
    if constexpr (!kThreads) {
        flushIfChanged();
        return;
    }
    Writer* w = writer();
    {
        std::lock_guard lock(w->mutex);
        if (w->asked) return;  // the write already asked for will take this one with it
        w->asked = true;
    }
    w->wake.notify_one();
}

void KeyValueStore::finishWrites() {
    Writer* w = nullptr;
    {
        std::lock_guard lock(writerMutex_);
        if (!writer_ || writer_->forks != gForks.load()) return;  // nothing asked in this process
        w = writer_.get();
    }
    std::unique_lock lock(w->mutex);
    ++w->waiters;
    w->wake.notify_all();
    w->idle.wait(lock, [&] { return !w->asked && !w->writing; });
    --w->waiters;
}

bool KeyValueStore::flushIfChanged() {
    std::lock_guard flushLock(flushMutex_);
    if (changes_.load() == written_) return true;
    return write();
}

KeyValueStore& KeyValueStore::get() {
    return Context::get().store();
}

bool KeyValueStore::open(const std::filesystem::path& path) {
    // Reads `bytes` into `into`; returns what is wrong with them, or nothing.
    const auto parse = [](const std::string& bytes, Map& into) -> std::string {
        if (bytes.empty()) return "empty file";
        std::vector<storejson::Member> members;
        if (std::string problem = storejson::readObject(bytes, members); !problem.empty())
            return problem;
        for (storejson::Member& m : members) {
            Value v;
            const char first = m.value.front();
            if (first == 't' || first == 'f') {
                v.kind = Kind::Bool;
                v.number = first == 't' ? 1.0f : 0.0f;
            } else {
                if (first == '-' || (first >= '0' && first <= '9')) {
                    const std::optional<double> d = storejson::jsonNumber(m.value);
                    if (std::optional<float> f = d ? storejson::toFloat(*d) : std::nullopt) {
                        v.kind = Kind::Float;
                        v.number = *f;
                    }
                }
                v.json = m.value;
            }
            into.insert_or_assign(std::move(m.key), std::move(v));
        }
        // What is accepted can be written back: laid out as flush writes it, it fits as well.
        if (serialize(into).size() > kMaxFileBytes) return "larger than 1 MiB as written back";
        return {};
    };

    finishWrites();  // what the host asked for goes to the file it was asked for
    std::lock_guard flushLock(flushMutex_);
    Map loaded;
    bool ok = false;
    std::filesystem::path file;  // what is read and written: `path`, or where its links lead
    if (path.empty()) {
        log::error(kTag, "open: empty path");
    } else if (std::optional<std::filesystem::path> followed = atomicfile::followLinks(path);
               !followed) {
        log::error(kTag,
                   "%s is a loop of symbolic links: left as it is; keys are kept in memory only",
                   path.c_str());
    } else {
        file = *followed;
        // No other process flushes while the temporaries are looked at and dropped.
        atomicfile::FolderLock folderLock(file);
        const std::vector<std::filesystem::path> temporaries = atomicfile::leftovers(file);
        std::string bytes;
        std::string problem;
        struct stat st {};
        ok = true;
        switch (atomicfile::readWhole(file, bytes, st, kMaxFileBytes)) {
            case ReadResult::Missing:
                break;
            case ReadResult::NotAFile:
                log::error(kTag,
                           "%s is %s, not a store file: left as it is; keys are kept in memory "
                           "only",
                           file.c_str(), atomicfile::fileKind(st.st_mode));
                file.clear();
                ok = false;
                break;
            case ReadResult::Failed:
                problem = std::string("unreadable: ") + std::strerror(errno);
                break;
            case ReadResult::TooLarge:
                problem = "larger than 1 MiB";
                break;
            case ReadResult::Ok:
                problem = parse(bytes, loaded);
                if (problem.empty() && atomicfile::readOnly(st.st_mode))
                    log::warn(kTag, "%s is read-only: its keys are read, nothing is written to it",
                              file.c_str());
                break;
        }
        if (!problem.empty()) {
            loaded.clear();
            std::filesystem::path aside = atomicfile::setAside(file);
            if (aside.empty()) {
                log::error(kTag,
                           "%s is corrupt (%s) and could not be set aside (%s); starting empty",
                           file.c_str(), problem.c_str(), std::strerror(errno));
            } else {
                // A whole temporary is a flush that was cut short: newer than anything else.
                // The newest whole one wins.
                std::string newer;
                Map recovered;
                const std::filesystem::path* from = nullptr;
                for (const std::filesystem::path& temp : temporaries) {
                    recovered.clear();
                    if (atomicfile::readWhole(temp, newer, st, kMaxFileBytes) == ReadResult::Ok &&
                        newer.ends_with("}\n") && parse(newer, recovered).empty() &&
                        ::rename(temp.c_str(), file.c_str()) == 0) {
                        from = &temp;
                        break;
                    }
                }
                if (from) {
                    loaded = std::move(recovered);
                    log::warn(
                        kTag, "%s is corrupt (%s); set aside as %s, recovered %zu keys from %s",
                        file.c_str(), problem.c_str(), aside.c_str(), loaded.size(), from->c_str());
                } else {
                    log::warn(kTag, "%s is corrupt (%s); set aside as %s, starting empty",
                              file.c_str(), problem.c_str(), aside.c_str());
                }
            }
            ok = false;
        }
        // A temporary left by a flush that was cut short is never the file itself: drop them.
        if (!file.empty())
            for (const std::filesystem::path& temp : temporaries) ::unlink(temp.c_str());
    }
    std::unique_lock lock(mutex_);
    values_ = std::move(loaded);
    file_ = file;
    written_ = changes_.load();  // the map is what the file holds
    flushCount_ = 0;
    warnedNoFile_ = false;
    warnedRefusal_ = false;
    return ok;
}

void KeyValueStore::close() {
    finishWrites();
    std::lock_guard flushLock(flushMutex_);
    std::unique_lock lock(mutex_);
    values_.clear();
    file_.clear();
    written_ = changes_.load();
    flushCount_ = 0;
    warnedNoFile_ = false;
    warnedRefusal_ = false;
}

std::filesystem::path KeyValueStore::path() const {
    std::shared_lock lock(mutex_);
    return file_;
}

bool KeyValueStore::getBoolForKey(std::string_view key, bool fallback) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || it->second.kind == Kind::Other) return fallback;
    return it->second.number != 0.0f;
}

float KeyValueStore::getFloatForKey(std::string_view key, float fallback) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || it->second.kind == Kind::Other) return fallback;
    return it->second.number;
}

bool KeyValueStore::contains(std::string_view key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind != Kind::Other;
}

void KeyValueStore::setBoolForKey(std::string_view key, bool value) {
    set(key, Kind::Bool, value ? 1.0f : 0.0f);
}

void KeyValueStore::setFloatForKey(std::string_view key, float value) {
    if (!std::isfinite(value)) {
        log::warn(kTag, "setFloatForKey: %g for \"%.*s\" cannot be stored; ignored", value,
                  int(key.size()), key.data());
        return;
    }
    set(key, Kind::Float, value);
}

void KeyValueStore::set(std::string_view key, Kind kind, float number) {
    if (!storejson::validUtf8(key)) {
        log::warn(kTag, "a key that is not valid UTF-8 cannot be stored; ignored");
        return;
    }
    std::unique_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) it = values_.emplace(std::string(key), Value{}).first;
    it->second.kind = kind;
    it->second.number = number;
    it->second.json.clear();
    changes_.fetch_add(1);
}

std::string KeyValueStore::serialize(const Map& values) {
    if (values.empty()) return "{}\n";
    std::string text = "{";
    for (const auto& [key, v] : values) {
        text += text.size() == 1 ? "\n  " : ",\n  ";
        storejson::appendJsonString(text, key);
        text += ": ";
        if (!v.json.empty())
            storejson::appendLaidOut(text, v.json, 1);
        else if (v.kind == Kind::Bool)
            text += v.number != 0.0f ? "true" : "false";
        else
            text += Json(storejson::shortestDouble(v.number)).dump();
    }
    text += "\n}\n";
    return text;
}

bool KeyValueStore::flush() {
    std::lock_guard flushLock(flushMutex_);
    return write();
}

bool KeyValueStore::write() {
    ++flushCount_;
    std::filesystem::path file;
    std::string text;
    uint64_t changes = 0;  // how many sets the text holds
    {
        std::shared_lock lock(mutex_);
        file = file_;
        changes = changes_.load();
        if (!file.empty()) text = serialize(values_);
    }
    if (file.empty()) {
        if (!warnedNoFile_) log::error(kTag, "flush: no file open; nothing is written");
        warnedNoFile_ = true;
        return false;
    }

    if (text.size() > kMaxFileBytes) {
        log::error(kTag, "flush of %s failed: %zu bytes is more than a store file may hold",
                   file.c_str(), text.size());
        return false;
    }
    // The file as it is now: a read-only one is kept as its owner wants it, and anything but a
    // regular file put in its place meanwhile is left alone.
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || atomicfile::readOnly(st.st_mode))) {
        if (!warnedRefusal_)
            log::error(kTag, "flush of %s refused: it is %s; nothing is written", file.c_str(),
                       S_ISREG(st.st_mode) ? "read-only" : atomicfile::fileKind(st.st_mode));
        warnedRefusal_ = true;
        return false;
    }

    // Another process writing the same file waits for this one, and each writes its own
    // temporary: two games on one store never leave one text cut into another.
    atomicfile::FolderLock folderLock(file);
    if (const atomicfile::Failure f = atomicfile::replace(file, text)) {
        log::error(kTag, "flush of %s failed: %s: %s", file.c_str(), f.what,
                   std::strerror(f.error));
        return false;
    }
    written_ = changes;
    return true;
}

size_t KeyValueStore::flushCount() const {
    return flushCount_;
}

}  // namespace eng
