#include "engine/KeyValueStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "engine/Log.h"

namespace eng {
namespace {

constexpr std::string_view kTag = "KeyValueStore";

using Json = nlohmann::json;

std::filesystem::path withSuffix(const std::filesystem::path& file, const std::string& suffix) {
    std::filesystem::path p = file;
    p += suffix;
    return p;
}

std::filesystem::path tempPath(const std::filesystem::path& file) {
    return withSuffix(file, ".tmp");
}

// The folder holding `file`, for opening and fsyncing it.
std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        unsigned min;
        unsigned code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= extra) return false;  // truncated sequence
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The double whose shortest text round-trips to `value` as a float, so that 0.85f is written
// as 0.85 rather than 0.8500000238418579.
double shortestDouble(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    if (ec != std::errc()) return value;
    *end = '\0';
    double d = std::strtod(text, nullptr);
    return static_cast<float>(d) == value ? d : static_cast<double>(value);
}

// The float nearest to `d`, or nothing when `d` lies beyond float range. The shortest text of
// FLT_MAX ("3.4028235e+38") is slightly above FLT_MAX as a double, yet rounds to it.
std::optional<float> toFloat(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const double roundsToMax = kMax + std::ldexp(1.0, 103);  // half an ulp above FLT_MAX
    if (!std::isfinite(d) || std::fabs(d) >= roundsToMax) return std::nullopt;
    if (std::fabs(d) > kMax) return std::copysign(float(kMax), float(d));
    return static_cast<float>(d);
}

// Reads the whole file. Returns false with errno set when it cannot be read; a missing file is
// reported through `missing`.
bool readWhole(const std::filesystem::path& file, std::string& bytes, bool& missing) {
    missing = false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Renames a bad file aside to "<file>.corrupt-N" with the first free N; returns the new name,
// or an empty path when the rename failed.
std::filesystem::path setAside(const std::filesystem::path& file) {
    for (int n = 1; n < 100000; ++n) {
        std::filesystem::path aside = withSuffix(file, ".corrupt-" + std::to_string(n));
        struct stat st;
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        return {};
    }
    return {};
}

int defaultFsync(int fd) {
    return ::fsync(fd);
}

}  // namespace

namespace detail {
StoreSyscalls& storeSyscalls() {
    static StoreSyscalls calls{&defaultFsync, &defaultFsync};
    return calls;
}
}  // namespace detail

KeyValueStore& KeyValueStore::get() {
    static KeyValueStore store;
    return store;
}

bool KeyValueStore::open(const std::filesystem::path& file) {
    std::lock_guard flushLock(flushMutex_);
    std::map<std::string, Value, std::less<>> loaded;
    bool ok = true;
    if (file.empty()) {
        log::error(kTag, "open: empty path");
        ok = false;
    } else {
        // A temporary left by a flush that was cut short is never the file itself: drop it.
        ::unlink(tempPath(file).c_str());

        std::string bytes;
        bool missing = false;
        std::string problem;
        if (!readWhole(file, bytes, missing)) {
            if (!missing) problem = std::string("unreadable: ") + std::strerror(errno);
        } else {
            Json doc = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
            if (doc.is_discarded()) {
                problem = bytes.empty() ? "empty file" : "not valid JSON";
            } else if (!doc.is_object()) {
                problem = "not a JSON object";
            } else {
                for (auto& [key, item] : doc.items()) {
                    Value v;
                    if (item.is_boolean()) {
                        v.kind = Kind::Bool;
                        v.number = item.get<bool>() ? 1.0f : 0.0f;
                    } else if (item.is_number()) {
                        if (auto f = toFloat(item.get<double>())) {
                            v.kind = Kind::Float;
                            v.number = *f;
                        }
                        v.json = item.dump();
                    } else {
                        v.json = item.dump();
                    }
                    loaded.insert_or_assign(key, std::move(v));
                }
            }
        }
        if (!problem.empty()) {
            std::filesystem::path aside = setAside(file);
            if (aside.empty()) {
                log::error(kTag,
                           "%s is corrupt (%s) and could not be set aside (%s); starting empty",
                           file.c_str(), problem.c_str(), std::strerror(errno));
            } else {
                log::warn(kTag, "%s is corrupt (%s); set aside as %s, starting empty", file.c_str(),
                          problem.c_str(), aside.c_str());
            }
            loaded.clear();
            ok = false;
        }
    }
    std::unique_lock lock(mutex_);
    values_ = std::move(loaded);
    file_ = file;
    flushCount_ = 0;
    warnedNoFile_ = false;
    return ok;
}

void KeyValueStore::close() {
    std::lock_guard flushLock(flushMutex_);
    std::unique_lock lock(mutex_);
    values_.clear();
    file_.clear();
    flushCount_ = 0;
    warnedNoFile_ = false;
}

const std::filesystem::path& KeyValueStore::path() const {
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
    if (!validUtf8(key)) {
        log::warn(kTag, "a key that is not valid UTF-8 cannot be stored; ignored");
        return;
    }
    std::unique_lock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) it = values_.emplace(std::string(key), Value{}).first;
    it->second.kind = kind;
    it->second.number = number;
    it->second.json.clear();
}

std::string KeyValueStore::serialize() const {
    Json doc = Json::object();
    for (const auto& [key, v] : values_) {
        if (!v.json.empty()) {
            Json item = Json::parse(v.json, nullptr, false);
            if (!item.is_discarded()) doc[key] = std::move(item);
        } else if (v.kind == Kind::Bool) {
            doc[key] = v.number != 0.0f;
        } else if (v.kind == Kind::Float) {
            doc[key] = shortestDouble(v.number);
        }
    }
    std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    return text;
}

bool KeyValueStore::flush() {
    std::lock_guard flushLock(flushMutex_);
    ++flushCount_;
    std::filesystem::path file;
    std::string text;
    {
        std::shared_lock lock(mutex_);
        file = file_;
        if (!file.empty()) text = serialize();
    }
    if (file.empty()) {
        if (!warnedNoFile_) log::error(kTag, "flush: no file open; nothing is written");
        warnedNoFile_ = true;
        return false;
    }

    const std::filesystem::path temp = tempPath(file);
    auto fail = [&](const char* what, bool removeTemp) {
        int saved = errno;
        if (removeTemp) ::unlink(temp.c_str());
        log::error(kTag, "flush of %s failed: %s: %s", file.c_str(), what, std::strerror(saved));
        return false;
    };

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot create the temporary file", false);
    if (!writeAll(fd, text)) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("write", true);
    }
    if (detail::storeSyscalls().fsyncFile(fd) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("fsync", true);
    }
    if (::close(fd) != 0) return fail("close", true);
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail("rename", true);

    int folder = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail("cannot open the folder", false);
    if (detail::storeSyscalls().fsyncFolder(folder) != 0) {
        int saved = errno;
        ::close(folder);
        errno = saved;
        return fail("fsync of the folder", false);
    }
    ::close(folder);
    return true;
}

size_t KeyValueStore::flushCount() const {
    return flushCount_;
}

}  // namespace eng
