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
#include <vector>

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

// The length of the UTF-8 sequence starting at s[i] (1 for ASCII), or 0 when it is not a
// well-formed one (overlong, a surrogate, beyond U+10FFFF or truncated).
size_t utf8Length(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    unsigned min;
    unsigned code;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i <= extra) return 0;  // truncated sequence
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        code = (code << 6) | (cc & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return extra + 1;
}

bool validUtf8(std::string_view s) {
    for (size_t i = 0, n = 0; i < s.size(); i += n)
        if ((n = utf8Length(s, i)) == 0) return false;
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

enum class ReadResult { Ok, Missing, TooLarge, NotAFile, Failed };

// What a path names when it is not a plain file, for messages.
const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

// Reads the whole file, refusing one larger than KeyValueStore::kMaxFileBytes before reading it
// (and, should it grow meanwhile, after reading one byte past the cap), and anything that is not
// a regular file without reading from it (a FIFO is opened without waiting for a writer). `st`
// describes what was opened. Failed leaves errno set.
ReadResult readWhole(const std::filesystem::path& file, std::string& bytes, struct stat& st) {
    constexpr size_t kCap = KeyValueStore::kMaxFileBytes;
    bytes.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    if (::fstat(fd, &st) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::NotAFile;
    }
    if (uint64_t(st.st_size) > kCap) {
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

// The file a store path stands for: the path itself, or for a symbolic link the file at the end
// of its chain (a relative target is taken from the link's folder). Nothing when the chain is
// longer than 40 links (a loop).
std::optional<std::filesystem::path> followLinks(std::filesystem::path file) {
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        if (ec) return file;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return std::nullopt;
}

// Whether a file's permission bits let nobody write it: the owner's sign that it must not change.
bool readOnly(mode_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// One JSON text (RFC 8259, UTF-8) checked against the grammar without converting anything but
// the keys of the top-level object: each of its members comes out as its key, unescaped, and its
// value's text exactly as written, so that a value nobody sets is written back with the meaning
// and the digits it had (1E2, 123456789012345678901, 1e400). Containers nest at most
// KeyValueStore::kMaxNesting deep (the top one is 1), so that nothing recurses further.
class JsonReader {
  public:
    struct Member {
        std::string key;
        std::string_view value;
    };

    explicit JsonReader(std::string_view text) : text_(text) {}

    // Nothing when the text is one JSON object; else what is wrong with it.
    std::string readObject(std::vector<Member>& members) {
        members_ = &members;
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte-order mark some editors write
        skipBlanks();
        const bool object = at('{');
        const bool ok = value(0);
        skipBlanks();
        if (tooDeep_) return "nested deeper than 100 levels";
        if (!ok || at_ != text_.size()) return "not valid JSON";
        if (!object) return "not a JSON object";
        return {};
    }

  private:
    // Any value at the read position, inside `depth` containers.
    bool value(int depth) {
        skipBlanks();
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{':
                return container(depth + 1, '}');
            case '[':
                return container(depth + 1, ']');
            case '"':
                return string(nullptr);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    // An object (`close` '}') or an array (']') at the read position, the `depth`-th one down.
    bool container(int depth, char close) {
        if (depth > KeyValueStore::kMaxNesting) {
            tooDeep_ = true;
            return false;
        }
        const bool top = depth == 1 && close == '}';
        ++at_;
        skipBlanks();
        if (at(close)) {
            ++at_;
            return true;
        }
        for (;;) {
            if (close == '}') {
                skipBlanks();
                std::string key;
                if (!at('"') || !string(top ? &key : nullptr)) return false;
                skipBlanks();
                if (!at(':')) return false;
                ++at_;
                skipBlanks();
                const size_t from = at_;
                if (!value(depth)) return false;
                if (top) members_->push_back({std::move(key), text_.substr(from, at_ - from)});
            } else if (!value(depth)) {
                return false;
            }
            skipBlanks();
            if (at(',')) {
                ++at_;
            } else if (at(close)) {
                ++at_;
                return true;
            } else {
                return false;
            }
        }
    }

    // A string at the read position; its characters, unescaped, go to `decoded` when given.
    bool string(std::string* decoded) {
        ++at_;
        while (at_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                const size_t n = utf8Length(text_, at_);
                if (n == 0) return false;
                if (decoded) decoded->append(text_.substr(at_, n));
                at_ += n;
                continue;
            }
            if (++at_ >= text_.size()) return false;
            const char e = text_[at_++];
            char plain = 0;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    plain = e;
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {  // a pair of surrogates
                        unsigned low = 0;
                        if (text_.substr(at_, 2) != "\\u") return false;
                        at_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (decoded) appendUtf8(*decoded, code);
                    continue;
                }
                default:
                    return false;
            }
            if (decoded) *decoded += plain;
        }
        return false;
    }

    bool hex4(unsigned& code) {
        if (text_.size() - at_ < 4) return false;
        auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (ec != std::errc() || end != text_.data() + at_ + 4) return false;
        at_ += 4;
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ > from;
        };
        if (at('-')) ++at_;
        if (at('0'))
            ++at_;
        else if (!digits())
            return false;
        if (at('.') && (++at_, !digits())) return false;
        if (at('e') || at('E')) {
            ++at_;
            if (at('+') || at('-')) ++at_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }

    std::string_view text_;
    size_t at_ = 0;
    bool tooDeep_ = false;
    std::vector<Member>* members_ = nullptr;  // the top-level object's members
};

// The double a JSON number's text stands for; nothing when it lies beyond double range. One too
// close to zero for a double reads as zero.
std::optional<double> jsonNumber(std::string_view text) {
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc()) return d;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Beyond range one way or the other: the power of ten of the first digit that is not zero
    // tells which.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    long long power = 0;  // 123 is 0.123e3: 3; 0.05 is 0.5e-1: -1
    bool nonZero = false;
    bool afterDot = false;
    size_t i = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterDot = true;
            continue;
        }
        nonZero = nonZero || text[i] != '0';
        if (!afterDot && nonZero) ++power;
        if (afterDot && !nonZero) --power;
    }
    long long exponent = 0;
    if (i < text.size()) {
        std::string_view e = text.substr(i + 1);
        const bool down = e.starts_with('-');
        if (e.starts_with('-') || e.starts_with('+')) e.remove_prefix(1);
        for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (down) exponent = -exponent;
    }
    if (power + exponent > 0) return std::nullopt;
    return negative ? -0.0 : 0.0;
}

// `text` as a JSON string: quotes, backslashes and control characters escaped, the rest as it is.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// A value as read from a file (valid JSON), its strings, numbers and literals exactly as written,
// laid out as flush lays out the file: each element of a non-empty array or object on a line of
// its own, indented two spaces a level below `level`.
void appendLaidOut(std::string& out, std::string_view json, int level) {
    auto newLine = [&] {
        out += '\n';
        out.append(size_t(2 * level), ' ');
    };
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            case '"': {
                size_t end = i + 1;
                while (json[end] != '"') end += json[end] == '\\' ? 2 : 1;
                out.append(json.substr(i, end + 1 - i));
                i = end;
                break;
            }
            case '[':
            case '{': {
                out += c;
                const size_t next = json.find_first_not_of(" \t\n\r", i + 1);
                if (json[next] == ']' || json[next] == '}') {
                    out += json[next];
                    i = next;
                } else {
                    ++level;
                    newLine();
                }
                break;
            }
            case ']':
            case '}':
                --level;
                newLine();
                out += c;
                break;
            case ',':
                out += ',';
                newLine();
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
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

bool KeyValueStore::open(const std::filesystem::path& path) {
    // Reads `bytes` into `into`; returns what is wrong with them, or nothing.
    const auto parse = [](const std::string& bytes, Map& into) -> std::string {
        if (bytes.empty()) return "empty file";
        std::vector<JsonReader::Member> members;
        if (std::string problem = JsonReader(bytes).readObject(members); !problem.empty())
            return problem;
        for (JsonReader::Member& m : members) {
            Value v;
            const char first = m.value.front();
            if (first == 't' || first == 'f') {
                v.kind = Kind::Bool;
                v.number = first == 't' ? 1.0f : 0.0f;
            } else {
                if (first == '-' || (first >= '0' && first <= '9')) {
                    const std::optional<double> d = jsonNumber(m.value);
                    if (std::optional<float> f = d ? toFloat(*d) : std::nullopt) {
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

    std::lock_guard flushLock(flushMutex_);
    Map loaded;
    bool ok = false;
    std::filesystem::path file;  // what is read and written: `path`, or where its links lead
    if (path.empty()) {
        log::error(kTag, "open: empty path");
    } else if (std::optional<std::filesystem::path> followed = followLinks(path); !followed) {
        log::error(kTag,
                   "%s is a loop of symbolic links: left as it is; keys are kept in memory only",
                   path.c_str());
    } else {
        file = *followed;
        const std::filesystem::path temp = tempPath(file);
        std::string bytes;
        std::string problem;
        struct stat st {};
        ok = true;
        switch (readWhole(file, bytes, st)) {
            case ReadResult::Missing:
                break;
            case ReadResult::NotAFile:
                log::error(kTag,
                           "%s is %s, not a store file: left as it is; keys are kept in memory "
                           "only",
                           file.c_str(), fileKind(st.st_mode));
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
                if (problem.empty() && readOnly(st.st_mode))
                    log::warn(kTag, "%s is read-only: its keys are read, nothing is written to it",
                              file.c_str());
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
                if (readWhole(temp, newer, st) == ReadResult::Ok && newer.ends_with("}\n") &&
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
        if (!file.empty()) ::unlink(temp.c_str());
    }
    std::unique_lock lock(mutex_);
    values_ = std::move(loaded);
    file_ = file;
    flushCount_ = 0;
    warnedNoFile_ = false;
    warnedRefusal_ = false;
    return ok;
}

void KeyValueStore::close() {
    std::lock_guard flushLock(flushMutex_);
    std::unique_lock lock(mutex_);
    values_.clear();
    file_.clear();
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

std::string KeyValueStore::serialize(const Map& values) {
    if (values.empty()) return "{}\n";
    std::string text = "{";
    for (const auto& [key, v] : values) {
        text += text.size() == 1 ? "\n  " : ",\n  ";
        appendJsonString(text, key);
        text += ": ";
        if (!v.json.empty())
            appendLaidOut(text, v.json, 1);
        else if (v.kind == Kind::Bool)
            text += v.number != 0.0f ? "true" : "false";
        else
            text += Json(shortestDouble(v.number)).dump();
    }
    text += "\n}\n";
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
    if (::lstat(file.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || readOnly(st.st_mode))) {
        if (!warnedRefusal_)
            log::error(kTag, "flush of %s refused: it is %s; nothing is written", file.c_str(),
                       S_ISREG(st.st_mode) ? "read-only" : fileKind(st.st_mode));
        warnedRefusal_ = true;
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
