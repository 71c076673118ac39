// Files replaced whole, as the key-value store keeps its file: read with a size cap; written to a
// temporary of the writer's own beside the file, fsynced, renamed over it, and the folder
// fsynced, all under an advisory lock on the folder, so that a crash leaves the old or the new
// file and two processes writing the same file never interleave. Private to the store.
//
//     atomicfile::FolderLock lock(file);
//     if (atomicfile::Failure f = atomicfile::replace(file, text)) log(f.what, f.error);
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng::atomicfile {

enum class ReadResult { Ok, Missing, TooLarge, NotAFile, Failed };

// Reads the whole regular file `file` into `bytes`, refusing one over `cap` bytes unread and
// anything else without reading from it (a FIFO does not block). `st` describes what was opened.
// Failed leaves errno set.
ReadResult readWhole(const std::filesystem::path& file, std::string& bytes, struct stat& st,
                     size_t cap);

// What a path names when it is not a plain file, for messages ("a FIFO", "a folder", ...).
const char* fileKind(mode_t mode);
// Whether the permission bits let nobody write: the owner's sign that a file must not change.
bool readOnly(mode_t mode);
// The file a path stands for: itself, or the end of its chain of symbolic links (relative
// targets from the link's folder). Nothing for a chain longer than 40 links (a loop).
std::optional<std::filesystem::path> followLinks(std::filesystem::path file);
// Renames a bad file aside to "<file>.corrupt-N", the first free N; the new name, or an empty
// path when the rename failed.
std::filesystem::path setAside(const std::filesystem::path& file);

// An exclusive advisory lock (flock) on the folder that holds `file`, held for the object's life.
// Every writer of the file takes it around its write, and an opener around its look at the
// temporaries; a process that dies lets go of it. Without a folder to lock it holds nothing.
class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& file);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// A temporary name of this writer's own beside `file`: "<file>.tmp-<pid>-<n>".
std::filesystem::path temporaryFor(const std::filesystem::path& file);
// The temporaries earlier writers left beside `file` (cut short by a crash or a kill), newest
// first: "<file>.tmp" and "<file>.tmp-*". Only meaningful under the FolderLock.
std::vector<std::filesystem::path> leftovers(const std::filesystem::path& file);

struct Failure {
    const char* what = nullptr;  // the step that failed ("write", "rename", ...); null: none
    int error = 0;               // its errno
    explicit operator bool() const { return what != nullptr; }
};
// Replaces `file` by `text` through a temporary of its own (see above). Take the FolderLock
// first. On failure the file is as it was and the temporary is gone.
Failure replace(const std::filesystem::path& file, std::string_view text);

}  // namespace eng::atomicfile
