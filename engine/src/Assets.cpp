/*
 * Finds and reads asset files by relative name inside one root folder, and keeps a name from
 * leading out of it. The free functions copy the current source pointer out of the context's state
 * under its mutex, then use it without the lock. A file source puts names through one lookup,
 * which rejects unsafe ones, follows links and checks that the result still lies under the root.
 * Failures of readFile end in the reporting functions, which log a name once per kind until the
 * source changes and, in strict mode, also list it as a problem.
 */
#include "engine/Assets.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

#include "ContextSlots.h"
#include "engine/Log.h"

namespace eng::assets {
namespace fs = std::filesystem;

namespace {

// Canonical form without a trailing separator, so that component-wise comparison works.
fs::path canonicalRoot(const fs::path& root) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(root.empty() ? fs::path(".") : root, ec);
    if (ec) return {};
    canonical = canonical.lexically_normal();
    // "/data/assets/" ends in an empty component and becomes "/data/assets"; "/" has no relative
    // part and stays as it is.
    if (!canonical.has_filename() && canonical.has_relative_path())
        canonical = canonical.parent_path();
    return canonical;
}

// Compares whole components, so "/a/bc" is not under "/a/b", which a plain string prefix test
// would accept. Both paths must already be canonical, or a link or ".." could hide where they
// lead.
bool liesUnder(const fs::path& path, const fs::path& root) {
    auto rootIt = root.begin();
    auto pathIt = path.begin();
    for (; rootIt != root.end(); ++rootIt, ++pathIt) {
        if (pathIt == path.end() || *pathIt != *rootIt) return false;
    }
    return pathIt != path.end();  // the root itself is not a file under it
}

// The canonical path `name` leads to under the canonical root `base`, or the reason there is none.
Read::Status lookup(const fs::path& base, std::string_view name, fs::path& out) {
    if (!isSafeName(name)) return Read::Status::unsafe;
    if (base.empty()) return Read::Status::missing;
    std::error_code ec;
    if (name.find('/') == std::string_view::npos) {
        // A plain name that is a regular file, not a link, is its own canonical path under the
        // canonical root: one lstat, instead of resolving every folder on the way. Links, folders
        // and missing names take the whole way below.
        fs::path full = base / fs::path(std::string(name));
        if (fs::is_regular_file(fs::symlink_status(full, ec))) {
            out = std::move(full);
            return Read::Status::ok;
        }
    }
    // Resolves links in the part of the path that exists, so a missing file is no error here and
    // is caught by the regular-file test below. The name "." resolves to the root itself and comes
    // out as unsafe.
    const fs::path full = fs::weakly_canonical(base / fs::path(std::string(name)), ec);
    if (ec) return Read::Status::missing;
    if (!liesUnder(full, base)) return Read::Status::unsafe;  // a link that leads out of the root
    if (!fs::is_regular_file(full, ec)) return Read::Status::missing;
    out = full;
    return Read::Status::ok;
}

// Plain files under one folder. Immutable once made: safe from any thread.
class FileSource final : public AssetSource {
  public:
    explicit FileSource(fs::path root) : root_(std::move(root)) {
        // A folder that is there has its canonical form taken once, not at every look-up.
        std::error_code ec;
        // A root that is not there yet leaves base_ empty, and base() then works the form out at
        // each call, so a folder made later is still found.
        if (fs::is_directory(root_, ec)) base_ = canonicalRoot(root_);
    }

    Read readWhole(std::string_view name, size_t maxBytes) const override {
        Read read;
        fs::path path;
        read.status = lookup(base(), name, path);
        if (read.status != Read::Status::ok) return read;
        // Set ahead of the steps that can fail, so that each early return below carries it; only
        // the end of the method sets ok again.
        read.status = Read::Status::broken;
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        if (ec) {
            read.why = "cannot read its size";
            return read;
        }
        // Checked before the buffer is allocated. It also makes the cast to size_t below lossless,
        // since maxBytes is itself a size_t.
        if (size > maxBytes) {
            read.why = "file too large";
            return read;
        }
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            read.why = "cannot open";
            return read;
        }
        read.bytes.resize(static_cast<size_t>(size));
        const size_t got =
            read.bytes.empty() ? 0 : std::fread(read.bytes.data(), 1, read.bytes.size(), file);
        // One more byte would mean the file grew since its size was taken.
        unsigned char extra;
        const bool grew = std::fread(&extra, 1, 1, file) == 1;
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        // A file measured at 10 bytes must give exactly 10 and then nothing: fewer means it
        // shrank, an eleventh that it grew. Either way the partial content is dropped.
        if (failed || got != read.bytes.size() || grew) {
            read.bytes = {};
            read.why = "read failed";
            return read;
        }
        read.status = Read::Status::ok;
        return read;
    }

    // A file shorter than `count` gives just the bytes it has, and a count of 0 an empty vector;
    // nullopt means the file was not found or could not be opened. Nothing is logged here.
    std::optional<std::vector<unsigned char>> readHead(std::string_view name,
                                                       size_t count) const override {
        fs::path path;
        if (lookup(base(), name, path) != Read::Status::ok) return std::nullopt;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return std::nullopt;
        std::vector<unsigned char> head(count);
        head.resize(count ? std::fread(head.data(), 1, count, file) : 0);
        std::fclose(file);
        return head;
    }

    bool exists(std::string_view name) const override { return locate(name).has_value(); }

    std::optional<uint64_t> size(std::string_view name) const override {
        fs::path path;
        if (lookup(base(), name, path) != Read::Status::ok) return std::nullopt;
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        if (ec) return std::nullopt;
        return uint64_t(size);
    }

    std::optional<std::string> locate(std::string_view name) const override {
        fs::path path;
        if (lookup(base(), name, path) != Read::Status::ok) return std::nullopt;
        return path.string();
    }

    const fs::path& root() const override { return root_; }

  private:
    fs::path base() const { return base_.empty() ? canonicalRoot(root_) : base_; }
    const fs::path root_;
    fs::path base_;  // set once, in the constructor: safe from any thread
};

// The mutex guards the other members. This is built while the context's slot lock is held, so its
// initialisers must not ask for a slot themselves: that lock is not recursive.
struct State {
    std::mutex mutex;
    std::shared_ptr<const AssetSource> source = makeFileSource("assets");
    bool strict = false;
    std::set<std::string, std::less<>> loggedMissing;
    std::set<std::string, std::less<>> loggedBroken;
    std::vector<std::string> problems;
};

State& state() {
    return detail::part<State>(detail::Slot::Assets);
}

// Names go into log lines: keep them readable whatever bytes they hold.
std::string printable(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names whole; a line break in a name
    // becomes '?' and cannot split the log line.
    for (unsigned char c : name) out += (c < 0x20 || c == 0x7f) ? '?' : char(c);
    return out;
}

// `logged` is one of the two sets in the state; callers pass it by reference without the lock, and
// it is touched only under the lock here.
void report(std::set<std::string, std::less<>>& logged, std::string_view name,
            const std::string& line) {
    State& s = state();
    bool first = false;
    {
        std::lock_guard lock(s.mutex);
        first = logged.emplace(name).second;
        // Independent of `first`: a name logged before strict mode was turned on is still listed
        // at its next failure. The search keeps a name that is both missing and broken from being
        // listed twice.
        if (s.strict && std::find(s.problems.begin(), s.problems.end(), name) == s.problems.end())
            s.problems.emplace_back(name);
    }
    if (first) log::warn("assets", "%s", line.c_str());
}

}  // namespace

bool isSafeName(std::string_view name) {
    if (name.empty()) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/') return false;
    const fs::path path{std::string(name)};
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    // Parts are compared whole, so "a..b" passes, while "a/../b" is refused even though it would
    // stay inside.
    for (const fs::path& part : path)
        if (part == "..") return false;
    return true;
}

// Unlike a lookup, this does not ask that the file exists, so it also answers for a file still to
// be created.
bool staysUnderFolder(const fs::path& root, std::string_view name) {
    if (!isSafeName(name)) return false;
    const fs::path base = canonicalRoot(root);
    if (base.empty()) return false;
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(base / fs::path(std::string(name)), ec);
    return !ec && liesUnder(full, base);
}

std::shared_ptr<const AssetSource> makeFileSource(const fs::path& root) {
    return std::make_shared<FileSource>(root);
}

void setRoot(const fs::path& root) {
    setSource(makeFileSource(root));
}

void setSource(std::shared_ptr<const AssetSource> source) {
    // A null source falls back to the default folder, so the stored pointer is never null and
    // callers can use source() without a test.
    if (!source) source = makeFileSource("assets");
    std::lock_guard lock(state().mutex);
    // A reader that already took the old source keeps it alive through its own shared_ptr until it
    // is done.
    state().source = std::move(source);
    // Whether a name is missing depends on the root: report again under the new one.
    state().loggedMissing.clear();
    state().loggedBroken.clear();
}

std::shared_ptr<const AssetSource> source() {
    std::lock_guard lock(state().mutex);
    return state().source;
}

// Returns a copy, because the source that owns the path may be released as soon as this call ends.
fs::path root() {
    return source()->root();
}

std::optional<fs::path> resolve(std::string_view name) {
    std::optional<std::string> where = source()->locate(name);
    if (!where) return std::nullopt;
    return fs::path(std::move(*where));
}

bool exists(std::string_view name) {
    return source()->exists(name);
}

std::optional<uint64_t> size(std::string_view name) {
    return source()->size(name);
}

// An empty file gives an empty vector, not nullopt; nullopt means the failure has already been
// reported.
std::optional<std::vector<unsigned char>> readFile(std::string_view name, size_t maxBytes) {
    Read read = source()->readWhole(name, maxBytes);
    if (read.status != Read::Status::ok) {
        report(name, read);
        return std::nullopt;
    }
    return std::move(read.bytes);
}

void report(std::string_view name, const Read& read) {
    switch (read.status) {
        case Read::Status::ok:
            return;
        case Read::Status::missing:
            reportMissing(name);
            return;
        case Read::Status::unsafe:
            reportBroken(name, "name leads outside the asset root");
            return;
        case Read::Status::broken:
            reportBroken(name, read.why);
            return;
    }
}

void reportMissing(std::string_view name) {
    report(state().loggedMissing, name, "missing asset: " + printable(name));
}

// The set holds names without reasons, so a second, different reason for the same name is not
// logged.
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

// The sets of logged names stay as they are: in strict mode a name that fails again is listed anew
// but not logged again.
void clearProblems() {
    std::lock_guard lock(state().mutex);
    state().problems.clear();
}

}  // namespace eng::assets
