// Asset look-up: every file the game loads is found by its exact name (blanks and parentheses
// included) under one asset root. A name can never reach outside the root. A missing file is
// logged once per name; in strict mode (tests) it is also recorded so that a test can fail on it.
//
// The bytes come from one AssetSource: plain files under a folder on the desktop (setRoot), or
// what the platform hands out through SDL where assets live inside an application package or a
// browser's virtual file system (eng::sdl::useSdlAssets). Callers never see which.
//
//     eng::assets::setRoot("/usr/share/mygame/assets");
//     auto bytes = eng::assets::readFile("fruit.plist");   // nullopt when missing
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng::assets {

// Largest asset file read by default.
inline constexpr size_t kMaxAssetBytes = 64u << 20;

// What reading a whole asset gave.
struct Read {
    enum class Status {
        ok,       // `bytes` holds the file
        missing,  // no such file
        unsafe,   // the name leads outside the root (absolute, "..", NUL, a link out)
        broken,   // there, but not readable as asked; `why` says why
    };
    Status status = Status::missing;
    std::vector<unsigned char> bytes;
    std::string why;
};

// Where asset bytes come from. Every call is safe from any thread (picture workers read through
// it) and reports nothing: the free functions below do the logging.
class AssetSource {
  public:
    virtual ~AssetSource() = default;
    // The whole file, refused as broken when it is larger than `maxBytes`.
    virtual Read readWhole(std::string_view name, size_t maxBytes) const = 0;
    // Up to `count` bytes from the start of the file (a picture's header); nullopt when missing,
    // unsafe or unreadable.
    virtual std::optional<std::vector<unsigned char>> readHead(std::string_view name,
                                                               size_t count) const = 0;
    virtual bool exists(std::string_view name) const = 0;
    // The file's size in bytes; nullopt when missing or unsafe.
    virtual std::optional<uint64_t> size(std::string_view name) const = 0;
    // Where the name leads (a canonical path, a name inside the package): the same string for
    // the same file, so that callers can tell when a root change moved a name to another file.
    virtual std::optional<std::string> locate(std::string_view name) const = 0;
    // The root the names are taken under, as given.
    virtual const std::filesystem::path& root() const = 0;
    // False while the platform is still fetching the file (a browser downloads most pictures
    // after the first frame): its size and a picture's header are known already, its bytes not
    // yet. A folder's or a package's files have always arrived.
    virtual bool arrived(std::string_view name) const {
        (void)name;
        return true;
    }
};

// The plain-file source: names under `root`, links leading out of it refused.
std::shared_ptr<const AssetSource> makeFileSource(const std::filesystem::path& root);

// Names every source accepts: relative, no "..", no NUL, not empty, no root name.
bool isSafeName(std::string_view name);
// For a root that is a folder of the file system: whether `name` (safe) stays inside it once
// every link is followed. Sources that read such a folder check this too.
bool staysUnderFolder(const std::filesystem::path& root, std::string_view name);

// Reads from plain files under `root` (a file source).
void setRoot(const std::filesystem::path& root);
// Reads from `source` from now on (null: plain files under "assets").
void setSource(std::shared_ptr<const AssetSource> source);
std::shared_ptr<const AssetSource> source();
// The current source's root.
std::filesystem::path root();

// Where `name` leads under the root, or nullopt when the name is unsafe or the file does not
// exist (see AssetSource::locate).
std::optional<std::filesystem::path> resolve(std::string_view name);
bool exists(std::string_view name);
std::optional<uint64_t> size(std::string_view name);

// The whole file, or nullopt (missing, unsafe or larger than `maxBytes`), reported through
// reportMissing / reportBroken.
std::optional<std::vector<unsigned char>> readFile(std::string_view name,
                                                   size_t maxBytes = kMaxAssetBytes);

// Logs "missing asset: NAME" once per name; in strict mode also remembers it.
void reportMissing(std::string_view name);
// Logs "broken asset: NAME (why)" once per name; in strict mode also remembers it.
void reportBroken(std::string_view name, std::string_view why);
// Reports what a failed read says (missing, unsafe or broken); nothing for a good one.
void report(std::string_view name, const Read& read);

void setStrict(bool strict);
bool strict();
// Names reported missing or broken while strict mode was on, in order; cleared by clearProblems.
const std::vector<std::string>& problems();
void clearProblems();

}  // namespace eng::assets
