// The engine's persistent key-value store: booleans and floats kept in memory, loaded from one
// file at start and written back whole, atomically, on flush. The game and the host share it;
// reads are cheap enough to poll every frame.
//
//     eng::KeyValueStore& store = eng::KeyValueStore::get();
//     store.open(filesDir / "store.json");
//     store.setBoolForKey("sound_on", false);
//     store.flush();
//     bool sound = store.getBoolForKey("sound_on");
//
// File format (for anyone who reads or writes the file besides this class):
//
//   - Path: the one file given to open(); the platform layer picks it (on the device, inside the
//     app's private files folder). Nothing is created until the first flush. A symbolic link is
//     followed to the end of its chain when the store is opened: the file there is read and
//     replaced (its own folder holds the temporary), and the link stays as it is; a dangling link
//     names the file the first flush creates. A path that is (or leads to) a folder, a FIFO, a
//     device or a socket, or a loop of links, is refused with an error in the log and left
//     untouched (a FIFO is never waited on): the store then keeps its keys in memory only.
//   - Content: one JSON object in UTF-8, keys sorted by their bytes, two-space indent, ending in
//     a newline. Keys are arbitrary strings (JSON-escaped). A boolean key holds true or false, a
//     float key a JSON number:
//
//         {
//           "level_2_done": true,
//           "sound_on": false,
//           "volume": 0.85
//         }
//
//   - Reading: true/false are booleans; any number (integer or not) is a float. A bool read of a
//     number is true when it is non-zero; a float read of a boolean is 1 or 0. A key that is
//     absent reads the caller's fallback (false / 0.0). Values of any other JSON type (strings,
//     null, arrays, objects) and numbers beyond float range (1e39, 1e400) read the fallback too,
//     but are kept and written back on every flush, as are numbers nobody set again: the text of
//     their strings, numbers and literals exactly as it was (1E2 stays 1E2, an integer of 30
//     digits keeps them all), laid out in the indent above. Nothing another writer stored is
//     lost. A number too small for a double reads as 0.
//   - Writing: the whole file is replaced atomically. The new content goes to "<file>.tmp" in the
//     same folder, which is fsynced and renamed over the file, then the folder is fsynced. A
//     crash at any moment leaves the old or the new file, never a torn one. Anyone else writing
//     the file must follow the same rule (own temporary name in the same folder, fsync, rename)
//     and must not use "<file>.tmp", which belongs to this store.
//   - A file whose permission bits let nobody write it is its owner's sign that it must not
//     change: it is read (a warning says so), and every flush is refused (logged once per open,
//     returns false) while it stays read-only. The keys set meanwhile live in memory only.
//   - One size rule for both directions: a file larger than kMaxFileBytes (1 MiB), or whose
//     map, written back as flush writes it, would be, is refused at open; flush refuses a map
//     whose text would be larger. So whatever open accepted can be flushed, and no flush writes
//     a file the next open would refuse. (A compact file grows when laid out in the indent.)
//   - A refused file, one that is not valid JSON, not an object, nested deeper than 100 levels
//     or cannot be read is renamed aside to "<file>.corrupt-N" (N = 1, 2, ... the first free
//     number), a warning is logged and the store starts empty. A missing file is simply an
//     empty store. The size is checked before anything is read.
//   - A "<file>.tmp" found by open() is what a flush cut short was writing. Next to a good file
//     it is deleted: that flush never finished, and the file holds the last one that did. Next
//     to a file that has to be set aside, a temporary that is whole (a JSON object ending in
//     "}\n", as flush writes it) holds the newest state there is: it is renamed into place and
//     loaded instead of starting empty, and that is logged too. A torn or bad temporary is
//     deleted.
//
// Thread safety: every member may be called from any thread. A set is visible to the next read
// on any thread; reads never touch the disk and never allocate.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace eng {

namespace detail {

// The system calls flush() makes, replaceable by tests (to inject faults). Each returns like its
// POSIX namesake (0 or a count, or -1 with errno set).
struct StoreSyscalls {
    int (*fsyncFile)(int fd);    // the temporary file, before the rename
    int (*fsyncFolder)(int fd);  // the folder, after the rename
    int (*openFile)(const char* path, int flags, mode_t mode);  // the temporary, then the folder
    ssize_t (*writeFile)(int fd, const void* bytes, size_t count);  // the temporary's content
    int (*renameFile)(const char* from, const char* to);            // the temporary over the file
};
StoreSyscalls& storeSyscalls();  // starts as ::fsync, ::open, ::write and ::rename

}  // namespace detail

class KeyValueStore {
  public:
    static constexpr size_t kMaxFileBytes = 1u << 20;  // larger files are set aside unread
    static constexpr int kMaxNesting = 100;            // of arrays and objects, the top one is 1

    static KeyValueStore& get();  // the one store of the process

    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Forgets the current map and loads `file` (creating nothing until the first flush).
    // Returns false when the path is empty or refused (not a regular file), or the file was
    // corrupt or unreadable and had to be set aside; the store is then empty (or holds what a
    // whole temporary held) but usable, in memory only for a refused path.
    bool open(const std::filesystem::path& file);
    void close();  // forgets the map, the file and the flush count (tests)
    // The file read and written: the one given to open(), or where its symbolic links lead; empty
    // when none is in use.
    std::filesystem::path path() const;

    bool getBoolForKey(std::string_view key, bool fallback = false) const;
    float getFloatForKey(std::string_view key, float fallback = 0.0f) const;
    // Keys that are not valid UTF-8 and non-finite floats cannot be written to the file: they
    // are logged and ignored.
    void setBoolForKey(std::string_view key, bool value);
    void setFloatForKey(std::string_view key, float value);
    // Whether a read of `key` gives a stored value rather than the fallback.
    bool contains(std::string_view key) const;

    // Writes the whole map as described above. Returns false (and logs) on failure: when no file
    // is open, the map is too large, the file is read-only or no longer a regular file, or
    // creating, writing, fsyncing or renaming the temporary fails, in which case the old file is
    // intact.
    // A failed fsync of the folder also returns false, after the new file is already in place.
    bool flush();
    size_t flushCount() const;  // flush() calls since open()/close(), failed ones included

  private:
    friend class Context;
    KeyValueStore() = default;

    enum class Kind : unsigned char { Bool, Float, Other };
    struct Value {
        Kind kind = Kind::Other;
        float number = 0.0f;  // the bool as 1/0 for Kind::Bool
        std::string json;     // the value's text as the file had it, until the key is set
    };

    using Map = std::map<std::string, Value, std::less<>>;

    void set(std::string_view key, Kind kind, float number);
    static std::string serialize(const Map& values);  // the file's text for `values`

    mutable std::shared_mutex mutex_;  // guards values_ and file_
    Map values_;
    std::filesystem::path file_;
    std::mutex flushMutex_;  // one open/close/flush at a time; taken before mutex_
    std::atomic<size_t> flushCount_{0};
    bool warnedNoFile_ = false;   // under flushMutex_
    bool warnedRefusal_ = false;  // under flushMutex_: a read-only file, or no file any more
};

}  // namespace eng
