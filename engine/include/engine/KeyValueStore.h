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
// Writing from another thread: the host writes its keys from its own threads (the UI thread, an
// ad SDK's callback), which must never wait for the disk. It sets a key and calls flushSoon(): the
// key is in the map at once (the game reads it on its next frame) and the store's writer thread
// writes the file kDefaultWriteDelay later, one replace for every write asked meanwhile:
//
//     store.setFloatForKey("scaleRate", 0.85f);  store.flushSoon();   // the host's thread:
//     store.setBoolForKey("viewScale", true);    store.flushSoon();   // no disk, no waiting
//
// Every file the store writes, whichever thread writes it, is the whole map as it stood at one
// moment: a key set before another is never missing from a file that holds the later one
// ("scaleRate" is in every file that shows "viewScale"), and files are written in the order of
// those moments. flush() stays synchronous: it writes on the caller's thread (after a write the
// writer thread has begun), and once it returned true what was set before it is on disk. What a
// crash or a kill leaves is the old or the new whole file either way; writes flushSoon() asked for
// in the last kDefaultWriteDelay are the ones a crash can lose. flushIfChanged() writes what is
// pending at once (for the moments the system may give no more time: going to the background,
// low memory, termination), and the writer's last pending write is done before open() or close()
// changes the file and when the store is destroyed at exit.
//
// Thread safety: every member may be called from any thread. A set is visible to the next read
// on any thread; reads never touch the disk and never allocate. Sets and flushSoon() wait for no
// disk: at most for another thread's set or for the map's text being made.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

// How long the writer thread lets writes asked with flushSoon() gather before it writes them;
// starts as KeyValueStore::kDefaultWriteDelay (tests stretch it to see a burst become one write).
std::atomic<std::chrono::milliseconds>& storeWriteDelay();

}  // namespace detail

class KeyValueStore {
  public:
    static constexpr size_t kMaxFileBytes = 1u << 20;  // larger files are set aside unread
    static constexpr int kMaxNesting = 100;            // of arrays and objects, the top one is 1
    // How long writes asked with flushSoon() gather before one replace writes them all: longer
    // than a burst of the host's writes (a banner change is three), short against a crash.
    static constexpr std::chrono::milliseconds kDefaultWriteDelay{20};

    static KeyValueStore& get();  // the one store of the process

    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Writes what flushSoon() asked for first, then forgets the current map and loads `file`
    // (creating nothing until the first flush).
    // Returns false when the path is empty or refused (not a regular file), or the file was
    // corrupt or unreadable and had to be set aside; the store is then empty (or holds what a
    // whole temporary held) but usable, in memory only for a refused path.
    bool open(const std::filesystem::path& file);
    // Writes what flushSoon() asked for, then forgets the map, the file and the flush count.
    void close();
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
    // Writes of the file since open()/close(), failed ones included: every flush() call, and the
    // writes flushIfChanged() and the writer thread made.
    size_t flushCount() const;

    // Asks the store's writer thread to write the map, and returns at once: the thread writes it
    // kDefaultWriteDelay after the first ask, once for every ask made meanwhile (or made while it
    // writes: one more write then). The writer is made by the first call and lives as long as the
    // store. A failed write is logged as flush() logs it; the next write (asked, or made by
    // flushIfChanged) tries again. A build without threads writes at once.
    void flushSoon();
    // Writes now, on this thread, when something was set since the file was last written (or the
    // last write failed); true when nothing needed writing or the write succeeded. Waits for a
    // write in progress on the writer thread first, and may find it wrote everything already.
    bool flushIfChanged();
    // Has the writer thread do what flushSoon() asked for without waiting any longer, and returns
    // once it is written (or failed). Returns at once when nothing is asked.
    void finishWrites();

    ~KeyValueStore();

  private:
    friend class Context;
    struct Writer;
    KeyValueStore();
    Writer* writer();  // the writer thread of this process, made on first use
    void runWriter(Writer& w);
    bool write();  // flush() under flushMutex_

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
    std::atomic<uint64_t> changes_{0};  // sets so far; changed under mutex_
    uint64_t written_ = 0;    // changes_ when the file last held the map; under flushMutex_
    std::mutex writerMutex_;  // guards writer_; never held while waiting for the disk
    std::unique_ptr<Writer> writer_;
    bool warnedNoFile_ = false;   // under flushMutex_
    bool warnedRefusal_ = false;  // under flushMutex_: a read-only file, or no file any more
};

}  // namespace eng
