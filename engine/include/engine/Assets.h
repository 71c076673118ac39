// Asset look-up: every file the game loads is found by its exact name (blanks and parentheses
// included) under one asset root. A name can never reach outside the root. A missing file is
// logged once per name; in strict mode (tests) it is also recorded so that a test can fail on it.
//
//     eng::assets::setRoot("/usr/share/mygame/assets");
//     auto bytes = eng::assets::readFile("fruit.plist");   // nullopt when missing
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng::assets {

void setRoot(const std::filesystem::path& root);
const std::filesystem::path& root();

// The full path of `name` under the root, or nullopt when the name is unsafe (absolute, "..",
// a NUL byte, or a link leading out of the root) or the file does not exist.
std::optional<std::filesystem::path> resolve(std::string_view name);
bool exists(std::string_view name);

// Largest asset file read by default.
inline constexpr size_t kMaxAssetBytes = 64u << 20;

// The whole file, or nullopt (missing, unsafe or larger than `maxBytes`). Missing files are
// reported through reportMissing.
std::optional<std::vector<unsigned char>> readFile(std::string_view name,
                                                   size_t maxBytes = kMaxAssetBytes);
// The whole file at a path already resolved, or nullopt with the reason in `why`. Logs nothing
// and touches no shared state, so worker threads may call it.
std::optional<std::vector<unsigned char>> readPath(const std::filesystem::path& path,
                                                   size_t maxBytes, std::string& why);

// Logs "missing asset: NAME" once per name; in strict mode also remembers it.
void reportMissing(std::string_view name);
// Logs "broken asset: NAME (why)" once per name; in strict mode also remembers it.
void reportBroken(std::string_view name, std::string_view why);

void setStrict(bool strict);
bool strict();
// Names reported missing or broken while strict mode was on, in order; cleared by clearProblems.
const std::vector<std::string>& problems();
void clearProblems();

}  // namespace eng::assets
