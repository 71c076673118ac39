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

enum class ReadResult { Ok, Missing, TooLarge, Failed };

// Reads the whole file, refusing one larger than KeyValueStore::kMaxFileBytes before reading it
// (and, should it grow meanwhile or not be a plain file, after reading one byte past the cap).
// Failed leaves errno set.
ReadResult readWhole(const std::filesystem::path& file, std::string& bytes) {
    constexpr size_t kCap = KeyValueStore::kMaxFileBytes;
    bytes.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > kCap) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
            return ReadResult::Failed;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > kCap) {
            ::close(fd);
            bytes.clear();
            return ReadResult::TooLarge;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

// Whether arrays and objects in a JSON text nest deeper than `limit` (outside strings). Writing
// such a value back would recurse once per level, so it is refused before parsing.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = detail::storeSyscalls().writeFile(fd, bytes.data(), bytes.size());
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
int defaultOpen(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t defaultWrite(int fd, const void* bytes, size_t count) {
    return ::write(fd, bytes, count);
}
int defaultRename(const char* from, const char* to) {
    return ::rename(from, to);
}

}  // namespace

namespace detail {
StoreSyscalls& storeSyscalls() {
    static StoreSyscalls calls{&defaultFsync, &defaultFsync, &defaultOpen, &defaultWrite,
                               &defaultRename};
    return calls;
}
}  // namespace detail

KeyValueStore& KeyValueStore::get() {
    static KeyValueStore store;
    return store;
}

bool KeyValueStore::open(const std::filesystem::path& file) {
    using Map = std::map<std::string, Value, std::less<>>;
    // Reads `bytes` into `into`; returns what is wrong with them, or nothing.
    const auto parse = [](const std::string& bytes, Map& into) -> std::string {
        if (bytes.empty()) return "empty file";
        if (nestsDeeperThan(bytes, kMaxNesting)) return "nested deeper than 100 levels";
        Json doc = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded()) return "not valid JSON";
        if (!doc.is_object()) return "not a JSON object";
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
            into.insert_or_assign(key, std::move(v));
        }
        return {};
    };

    std::lock_guard flushLock(flushMutex_);
    Map loaded;
    bool ok = true;
    if (file.empty()) {
        log::error(kTag, "open: empty path");
        ok = false;
    } else {
        const std::filesystem::path temp = tempPath(file);
        std::string bytes;
        std::string problem;
        switch (readWhole(file, bytes)) {
            case ReadResult::Missing:
                break;
            case ReadResult::Failed:
                problem = std::string("unreadable: ") + std::strerror(errno);
                break;
            case ReadResult::TooLarge:
                problem = "larger than 1 MiB";
                break;
            case ReadResult::Ok:
                problem = parse(bytes, loaded);
                break;
        }
        if (!problem.empty()) {
            loaded.clear();
            std::filesystem::path aside = setAside(file);
            if (aside.empty()) {
                log::error(kTag,
                           "%s is corrupt (%s) and could not be set aside (%s); starting empty",
                           file.c_str(), problem.c_str(), std::strerror(errno));
            } else {
                // A whole temporary is the flush that was cut short: newer than anything else.
                std::string newer;
                Map recovered;
                if (readWhole(temp, newer) == ReadResult::Ok && newer.ends_with("}\n") &&
                    parse(newer, recovered).empty() && ::rename(temp.c_str(), file.c_str()) == 0) {
                    loaded = std::move(recovered);
                    log::warn(
                        kTag, "%s is corrupt (%s); set aside as %s, recovered %zu keys from %s",
                        file.c_str(), problem.c_str(), aside.c_str(), loaded.size(), temp.c_str());
                } else {
                    log::warn(kTag, "%s is corrupt (%s); set aside as %s, starting empty",
                              file.c_str(), problem.c_str(), aside.c_str());
                }
            }
            ok = false;
        }
        // A temporary left by a flush that was cut short is never the file itself: drop it.
        ::unlink(temp.c_str());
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

    if (text.size() > kMaxFileBytes) {
        log::error(kTag, "flush of %s failed: %zu bytes is more than a store file may hold",
                   file.c_str(), text.size());
        return false;
    }

    const detail::StoreSyscalls& sys = detail::storeSyscalls();
    const std::filesystem::path temp = tempPath(file);
    auto fail = [&](const char* what, bool removeTemp) {
        int saved = errno;
        if (removeTemp) ::unlink(temp.c_str());
        log::error(kTag, "flush of %s failed: %s: %s", file.c_str(), what, std::strerror(saved));
        return false;
    };

    int fd =
        sys.openFile(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot create the temporary file", false);
    if (!writeAll(fd, text)) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("write", true);
    }
    if (sys.fsyncFile(fd) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("fsync", true);
    }
    if (::close(fd) != 0) return fail("close", true);
    if (sys.renameFile(temp.c_str(), file.c_str()) != 0) return fail("rename", true);

    int folder = sys.openFile(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) return fail("cannot open the folder", false);
    if (sys.fsyncFolder(folder) != 0) {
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
