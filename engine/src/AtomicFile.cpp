#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "engine/KeyValueStore.h"

namespace eng {
namespace atomicfile {
namespace {

std::filesystem::path withSuffix(const std::filesystem::path& file, const std::string& suffix) {
    std::filesystem::path p = file;
    p += suffix;
    return p;
}

// The folder holding `file`, for opening and fsyncing it.
std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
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

// Reads the whole file, refusing one larger than `kCap` bytes before reading it
// (and, should it grow meanwhile, after reading one byte past the cap), and anything that is not
// a regular file without reading from it (a FIFO is opened without waiting for a writer). `st`
// describes what was opened. Failed leaves errno set.
ReadResult readWhole(const std::filesystem::path& file, std::string& bytes, struct stat& st,
                     size_t kCap) {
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

FolderLock::FolderLock(const std::filesystem::path& file) {
    fd_ = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

std::filesystem::path temporaryFor(const std::filesystem::path& file) {
    static std::atomic<unsigned> made{0};
    return withSuffix(
        file, ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1) + 1));
}

std::vector<std::filesystem::path> leftovers(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::string plain = name + ".tmp";
    const std::string own = name + ".tmp-";
    std::vector<std::pair<struct timespec, std::filesystem::path>> found;
    DIR* dir = ::opendir(folderOf(file).c_str());
    if (!dir) return {};
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry = e->d_name;
        if (entry != plain && !entry.starts_with(own)) continue;
        const std::filesystem::path path = folderOf(file) / std::string(entry);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        found.push_back({st.st_mtim, path});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec > b.first.tv_sec;
        if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec > b.first.tv_nsec;
        return a.second > b.second;
    });
    std::vector<std::filesystem::path> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
}

Failure replace(const std::filesystem::path& file, std::string_view text) {
    const detail::StoreSyscalls& sys = detail::storeSyscalls();
    const std::filesystem::path temp = temporaryFor(file);
    auto fail = [&](const char* what, bool removeTemp) {
        const int saved = errno;
        if (removeTemp) ::unlink(temp.c_str());
        return Failure{what, saved};
    };
    auto closeAndFail = [&](int fd, const char* what) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail(what, true);
    };

    const int fd = sys.openFile(
        temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot create the temporary file", false);
    if (!writeAll(fd, text)) return closeAndFail(fd, "write");
    if (sys.fsyncFile(fd) != 0) return closeAndFail(fd, "fsync");
    if (::close(fd) != 0) return fail("close", true);
    if (sys.renameFile(temp.c_str(), file.c_str()) != 0) return fail("rename", true);

    const int folder = sys.openFile(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) return fail("cannot open the folder", false);
    if (sys.fsyncFolder(folder) != 0) {
        const int saved = errno;
        ::close(folder);
        errno = saved;
        return fail("fsync of the folder", false);
    }
    ::close(folder);
    return {};
}

}  // namespace atomicfile

namespace detail {

StoreSyscalls& storeSyscalls() {
    static StoreSyscalls calls{&atomicfile::defaultFsync, &atomicfile::defaultFsync,
                               &atomicfile::defaultOpen, &atomicfile::defaultWrite,
                               &atomicfile::defaultRename};
    return calls;
}
}  // namespace detail

}  // namespace eng
