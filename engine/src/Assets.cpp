#include "engine/Assets.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/Log.h"

namespace eng::assets {
namespace fs = std::filesystem;

namespace {

struct State {
    std::mutex mutex;
    fs::path root = "assets";
    bool strict = false;
    std::set<std::string, std::less<>> loggedMissing;
    std::set<std::string, std::less<>> loggedBroken;
    std::vector<std::string> problems;
};

State& state() {
    static State s;
    return s;
}

// Names go into log lines: keep them readable whatever bytes they hold.
std::string printable(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) out += (c < 0x20 || c == 0x7f) ? '?' : char(c);
    return out;
}

bool isSafeName(std::string_view name) {
    if (name.empty()) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/') return false;
    const fs::path path{std::string(name)};
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const fs::path& part : path)
        if (part == "..") return false;
    return true;
}

// Canonical form without a trailing separator, so that component-wise comparison works.
fs::path canonicalRoot(const fs::path& root) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(root.empty() ? fs::path(".") : root, ec);
    if (ec) return {};
    canonical = canonical.lexically_normal();
    if (!canonical.has_filename() && canonical.has_relative_path())
        canonical = canonical.parent_path();
    return canonical;
}

bool liesUnder(const fs::path& path, const fs::path& root) {
    auto rootIt = root.begin();
    auto pathIt = path.begin();
    for (; rootIt != root.end(); ++rootIt, ++pathIt) {
        if (pathIt == path.end() || *pathIt != *rootIt) return false;
    }
    return pathIt != path.end();  // the root itself is not a file under it
}

enum class Lookup { Found, Unsafe, Missing };

Lookup lookup(std::string_view name, fs::path& out) {
    if (!isSafeName(name)) return Lookup::Unsafe;
    fs::path rootPath;
    {
        std::lock_guard lock(state().mutex);
        rootPath = state().root;
    }
    const fs::path base = canonicalRoot(rootPath);
    if (base.empty()) return Lookup::Missing;
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(base / fs::path(std::string(name)), ec);
    if (ec) return Lookup::Missing;
    if (!liesUnder(full, base)) return Lookup::Unsafe;  // a link that leads out of the root
    if (!fs::is_regular_file(full, ec)) return Lookup::Missing;
    out = full;
    return Lookup::Found;
}

void report(std::set<std::string, std::less<>>& logged, std::string_view name,
            const std::string& line) {
    State& s = state();
    bool first = false;
    {
        std::lock_guard lock(s.mutex);
        first = logged.emplace(name).second;
        if (s.strict && std::find(s.problems.begin(), s.problems.end(), name) == s.problems.end())
            s.problems.emplace_back(name);
    }
    if (first) log::warn("assets", "%s", line.c_str());
}

}  // namespace

void setRoot(const fs::path& root) {
    std::lock_guard lock(state().mutex);
    state().root = root;
    // Whether a name is missing depends on the root: report again under the new one.
    state().loggedMissing.clear();
    state().loggedBroken.clear();
}

const fs::path& root() {
    return state().root;
}

std::optional<fs::path> resolve(std::string_view name) {
    fs::path path;
    if (lookup(name, path) != Lookup::Found) return std::nullopt;
    return path;
}

bool exists(std::string_view name) {
    return resolve(name).has_value();
}

std::optional<std::vector<unsigned char>> readFile(std::string_view name, size_t maxBytes) {
    fs::path path;
    switch (lookup(name, path)) {
        case Lookup::Found:
            break;
        case Lookup::Unsafe:
            reportBroken(name, "name leads outside the asset root");
            return std::nullopt;
        case Lookup::Missing:
            reportMissing(name);
            return std::nullopt;
    }
    std::string why;
    std::optional<std::vector<unsigned char>> bytes = readPath(path, maxBytes, why);
    if (!bytes) reportBroken(name, why);
    return bytes;
}

std::optional<std::vector<unsigned char>> readPath(const fs::path& path, size_t maxBytes,
                                                   std::string& why) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        why = "cannot read its size";
        return std::nullopt;
    }
    if (size > maxBytes) {
        why = "file too large";
        return std::nullopt;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = "cannot open";
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    // One more byte would mean the file grew since its size was taken.
    unsigned char extra;
    const bool grew = std::fread(&extra, 1, 1, file) == 1;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got != bytes.size() || grew) {
        why = "read failed";
        return std::nullopt;
    }
    return bytes;
}

void reportMissing(std::string_view name) {
    report(state().loggedMissing, name, "missing asset: " + printable(name));
}

void reportBroken(std::string_view name, std::string_view why) {
    report(state().loggedBroken, name,
           "broken asset: " + printable(name) + " (" + std::string(why) + ")");
}

void setStrict(bool strict) {
    std::lock_guard lock(state().mutex);
    state().strict = strict;
}

bool strict() {
    std::lock_guard lock(state().mutex);
    return state().strict;
}

const std::vector<std::string>& problems() {
    return state().problems;
}

void clearProblems() {
    std::lock_guard lock(state().mutex);
    state().problems.clear();
}

}  // namespace eng::assets
