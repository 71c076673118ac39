// The persistent key-value store: what a flush writes and a later open reads back, how values of
// one type read as the other, that nothing another writer stored is lost, that a bad file is set
// aside (never silently reset), and that a flush cut short by a crash leaves a whole file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

using storetest::folderEntries;
using storetest::readFile;
using storetest::writeFile;

// Most tests follow one path: open the file, set values, flush, then look at the raw text or close
// and open again. Closing matters because it empties the map in memory, so what is read afterwards
// must have come from the file.
class KeyValueStoreTest : public storetest::StoreFixture {};

TEST_F(KeyValueStoreTest, FlushWritesSortedJsonThatTheNextOpenReadsBack) {
    ASSERT_TRUE(store().open(file));
    EXPECT_FALSE(fs::exists(file)) << "nothing is created before the first flush";
    store().setFloatForKey("scaleRate", 0.85f);
    store().setBoolForKey("rectads", true);
    store().setBoolForKey("banner_pos_top", false);
    ASSERT_TRUE(store().flush());
    // Keys come out in sorted order, not the order they were set. 0.85 is the short text for the
    // float; widened to a double first, it would print as 0.8500000238418579.
    EXPECT_EQ(readFile(file),
              "{\n  \"banner_pos_top\": false,\n  \"rectads\": true,\n  \"scaleRate\": 0.85\n}\n");

    // Keys are arbitrary strings: escapes, non-ASCII, an embedded NUL, the empty key.
    const std::string odd[] = {"", "quote \" back \\ slash", "line\nbreak\ttab",
                               "\xe0\xa4\xa6\xe0\xa5\x80\xe0\xa4\xaf\xe0\xa4\xbe",
                               std::string("nul\0inside", 10)};
    // Each key gets its own value, exact as a float, so two keys that collapsed into one, for
    // instance by cutting at the NUL, would show on reading back.
    for (size_t i = 0; i < std::size(odd); ++i) store().setFloatForKey(odd[i], float(i) + 0.25f);
    ASSERT_TRUE(store().flush());
    // With exceptions turned off, parse() reports bad text through a discarded value, so this
    // checks that the escaped keys are still valid JSON.
    EXPECT_FALSE(Json::parse(readFile(file), nullptr, false).is_discarded());

    store().close();
    EXPECT_FALSE(store().contains("rectads"));
    ASSERT_TRUE(store().open(file));
    EXPECT_EQ(store().path(), file);
    EXPECT_TRUE(store().getBoolForKey("rectads"));
    // The fallback is the opposite of the stored value, so a lost key cannot pass as a stored
    // false.
    EXPECT_FALSE(store().getBoolForKey("banner_pos_top", true));
    EXPECT_EQ(store().getFloatForKey("scaleRate"), 0.85f);
    for (size_t i = 0; i < std::size(odd); ++i)
        EXPECT_EQ(store().getFloatForKey(odd[i]), float(i) + 0.25f) << i;
}

TEST_F(KeyValueStoreTest, FloatsSurviveTheFileBitForBit) {
    // The list takes in the edges of the format: signed zero, values below the smallest normal
    // float, the largest finite ones, and 2^24 + 1, which as a float is already 16777216.
    const float values[] = {0.1f,
                            1.0f / 3.0f,
                            -0.0f,
                            1e-38f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            16777217.0f,
                            123456.789f};
    ASSERT_TRUE(store().open(file));
    for (size_t i = 0; i < std::size(values); ++i)
        store().setFloatForKey("f" + std::to_string(i), values[i]);
    ASSERT_TRUE(store().flush());
    store().close();
    ASSERT_TRUE(store().open(file));
    for (size_t i = 0; i < std::size(values); ++i) {
        // 42 is not in the list, so a key missing from the file shows up as a mismatch.
        float back = store().getFloatForKey("f" + std::to_string(i), 42.0f);
        EXPECT_EQ(back, values[i]) << i;
        // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(back), std::signbit(values[i])) << i;
    }
}

TEST_F(KeyValueStoreTest, KeysNeverWrittenReadTheFallback) {
    writeFile(file, R"({"text": "hello", "nothing": null})");
    ASSERT_TRUE(store().open(file));
    // Two of the keys are absent and two hold a string and a null. Both kinds must read alike: the
    // fallback comes back and contains() says no, though the file has an entry.
    for (std::string_view key : {"viewScale", "text", "nothing", ""}) {
        EXPECT_FALSE(store().getBoolForKey(key)) << key;
        EXPECT_TRUE(store().getBoolForKey(key, true)) << key;
        EXPECT_EQ(store().getFloatForKey(key), 0.0f) << key;
        EXPECT_EQ(store().getFloatForKey(key, 2.5f), 2.5f) << key;
        EXPECT_FALSE(store().contains(key)) << key;
    }
}

TEST_F(KeyValueStoreTest, BoolsAndFloatsReadAsEachOther) {
    struct Case {
        const char* fileValue;  // as the host might have written it
        bool asBool;
        float asFloat;
    };
    // A number reads as true when its float value is not zero. 1e-50 is not zero as a double but
    // becomes 0 as a float, so it reads as false, in step with what getFloatForKey() returns.
    const Case cases[] = {
        {"true", true, 1.0f},    {"false", false, 0.0f}, {"2.5", true, 2.5f},
        {"0", false, 0.0f},      {"-0.0", false, -0.0f}, {"3", true, 3.0f},
        {"-1e-3", true, -1e-3f}, {"1e-50", false, 0.0f},  // underflows to 0 as a float
    };
    for (const Case& c : cases) {
        writeFile(file, std::string("{\"k\": ") + c.fileValue + "}");
        // The store is opened again without a close in between, so each open has to replace what
        // the previous case left in the map.
        ASSERT_TRUE(store().open(file)) << c.fileValue;
        // Both fallbacks differ from the expected result, so a value that was not read cannot
        // pass.
        EXPECT_EQ(store().getBoolForKey("k", !c.asBool), c.asBool) << c.fileValue;
        EXPECT_EQ(store().getFloatForKey("k", 99.0f), c.asFloat) << c.fileValue;
        EXPECT_TRUE(store().contains("k"));
    }
    // The same through the setters.
    store().setBoolForKey("b", true);
    // Here the values come from memory with no file text involved, and the same conversions have
    // to hold.
    EXPECT_EQ(store().getFloatForKey("b"), 1.0f);
    store().setBoolForKey("b", false);
    EXPECT_EQ(store().getFloatForKey("b", 5.0f), 0.0f);
    store().setFloatForKey("f", -0.5f);
    EXPECT_TRUE(store().getBoolForKey("f"));
    store().setFloatForKey("f", 0.0f);
    EXPECT_FALSE(store().getBoolForKey("f", true));
}

TEST_F(KeyValueStoreTest, ValuesItCannotReadAreWrittenBackUnchanged) {
    // The entries cover what the getters cannot return in full: nested values, a number too large
    // for a float, one with more digits than a float holds, and the largest 64-bit unsigned
    // integer.
    const char* original = R"({
        "text": "ॐ \"quoted\"",
        "nothing": null,
        "list": [1, {"x": 2}, "three"],
        "object": {"k": "v", "n": 1.5},
        "huge": 1e300,
        "precise": 0.12345678901234567,
        "count": 3,
        "big": 18446744073709551615,
        "flag": true
    })";
    writeFile(file, original);
    ASSERT_TRUE(store().open(file));
    EXPECT_FALSE(store().contains("huge")) << "beyond float range: kept, not read";
    EXPECT_EQ(store().getFloatForKey("precise"), 0.12345678901234567f);
    store().setBoolForKey("rectads", false);
    ASSERT_TRUE(store().flush());

    // Comparing parsed documents leaves spacing and key order out of it, so any difference is a
    // changed, lost or added value.
    Json expected = Json::parse(original);
    expected["rectads"] = false;
    Json written = Json::parse(readFile(file));
    EXPECT_EQ(written, expected);
    // Reading the key as a float earlier must not replace the stored double with the rounded one.
    EXPECT_EQ(written["precise"].get<double>(), 0.12345678901234567) << "no float rounding";
    // The JSON library treats 3 and 3.0 as equal, so the comparison above would not notice an
    // integer turned into a float.
    EXPECT_TRUE(written["count"].is_number_integer());

    // A key set by the game replaces whatever was there.
    store().setFloatForKey("text", 4.0f);
    ASSERT_TRUE(store().flush());
    // The string under this key is replaced, not protected: unreadable values are kept just until
    // the game sets the key itself.
    EXPECT_EQ(Json::parse(readFile(file))["text"], 4.0);
}

TEST_F(KeyValueStoreTest, BadFilesAreSetAsideWithTheirBytesAndLogged) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    // The first entry gives its length because it ends in NUL bytes, which a plain literal would
    // lose. The last five parse or fail for different reasons, and the log has to name the right
    // one.
    const Case cases[] = {
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "not valid JSON"},
        {"truncated", R"({"rectads": true, "scaleR)", "not valid JSON"},
        {"trailing text", R"({"rectads": true} x)", "not valid JSON"},
        {"bad UTF-8", "{\"k\xff\": true}", "not valid JSON"},
        {"array", "[true, 1.0]", "not a JSON object"},
        {"string", "\"rectads\"", "not a JSON object"},
        {"null", "null", "not a JSON object"},
        {"empty", "", "empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.bytes);
        // This value is in memory before the failed open and must be gone after it, or it would be
        // flushed into the new file as if it had been stored.
        store().setBoolForKey("stale", true);
        eng::log::Capture capture;
        EXPECT_FALSE(store().open(file));
        // The number is 1 in each round because the file set aside is removed at the end of the
        // loop.
        const fs::path aside = folder / "store.json.corrupt-1";
        EXPECT_TRUE(capture.contains("W/KeyValueStore: " + file.string() + " is corrupt (" +
                                     c.problem + "); set aside as " + aside.string()))
            << (capture.lines().empty() ? "" : capture.lines().back());
        EXPECT_FALSE(store().contains("stale"));
        EXPECT_FALSE(store().contains("rectads"));
        // The bad file was moved, not copied: its name is free again and its bytes are found
        // unchanged under the new name.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(readFile(aside), c.bytes);
        // The store works on: the next flush writes a good file next to the bad one.
        store().setBoolForKey("rectads", true);
        ASSERT_TRUE(store().flush());
        store().close();
        // A return of true shows that the flushed file is good, as opposed to the false the same
        // call gave for the bad one.
        EXPECT_TRUE(store().open(file));
        EXPECT_TRUE(store().getBoolForKey("rectads"));
        fs::remove(aside);
        fs::remove(file);
    }
}

TEST_F(KeyValueStoreTest, EachBadFileTakesTheFirstFreeNumber) {
    for (int n = 1; n <= 3; ++n) {
        // The text carries the round's number, so the checks below can tell which file went where
        // and that none was overwritten.
        writeFile(file, "bad " + std::to_string(n));
        eng::log::Capture capture;
        EXPECT_FALSE(store().open(file));
        EXPECT_TRUE(
            capture.contains("set aside as " + file.string() + ".corrupt-" + std::to_string(n)));
    }
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(readFile(file.string() + ".corrupt-" + std::to_string(n)),
                  "bad " + std::to_string(n));
    // Number 2 is freed while 1 and 3 stay taken. The next bad file goes into the gap, not to 4,
    // and its neighbour 3 keeps its bytes.
    fs::remove(file.string() + ".corrupt-2");
    writeFile(file, "bad 4");
    EXPECT_FALSE(store().open(file));
    EXPECT_EQ(readFile(file.string() + ".corrupt-2"), "bad 4");
    EXPECT_EQ(readFile(file.string() + ".corrupt-3"), "bad 3");
}

TEST_F(KeyValueStoreTest, AnUnreadableFileIsSetAsideToo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permission bits";
    writeFile(file, R"({"rectads": true})");
    // Without permission bits the file cannot be opened for reading, yet it can be renamed,
    // because that depends on the folder's permissions and not on the file's own.
    fs::permissions(file, fs::perms::none);
    eng::log::Capture capture;
    EXPECT_FALSE(store().open(file));
    EXPECT_TRUE(capture.contains("is corrupt (unreadable: "));
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt-1"));
    store().setBoolForKey("rectads", true);
    EXPECT_TRUE(store().flush());
}

// A first start has no file yet, so open() returns true here, while a file that exists but is bad
// gives false.
TEST_F(KeyValueStoreTest, AMissingFileIsAnEmptyStoreWithoutAWarning) {
    eng::log::Capture capture;
    EXPECT_TRUE(store().open(file));
    // gtest evaluates the streamed message only when the check fails, that is when there is at
    // least one line, so front() is not called on an empty list.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
    EXPECT_FALSE(store().contains("rectads"));
    // Opening leaves no trace on disk; it takes a flush to create the file.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{});
}

// What the fsync seam saw: which call, on what kind of descriptor, and the state on disk.
struct FsyncSeen {
    std::string what;
    bool isDir = false;
    ino_t inode = 0;
    std::string fdPath;
    std::string fdContent;      // the fsynced file's content at that moment
    std::string targetContent;  // what the store's file held at that moment
};
// The replacement calls below are lambdas without captures, so they can reach the record and the
// target path only through variables at this level. A test has to reset both before it installs
// them.
std::vector<FsyncSeen> fsyncsSeen;
fs::path fsyncTarget;

// Called just before the real fsync, it takes a picture of the disk at that moment, from which the
// test can work out the order of write, fsync and rename.
void recordFsync(const char* what, int fd) {
    FsyncSeen s;
    s.what = what;
    struct stat st;
    if (::fstat(fd, &st) == 0) s.isDir = S_ISDIR(st.st_mode), s.inode = st.st_ino;
    if (!s.isDir) {
        char name[512];
        // A descriptor does not know its name, but on Linux this link leads to it. readlink() adds
        // no terminating NUL, so the length it returns decides how much is copied.
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = ::readlink(link.c_str(), name, sizeof name - 1);
        if (n > 0) s.fdPath.assign(name, size_t(n));
        // The file is opened again by its path, so text still waiting in a buffer of the writing
        // process would be missing here.
        s.fdContent = readFile(s.fdPath);
    }
    // Old text here means the rename has not happened yet, new text that it has.
    s.targetContent = readFile(fsyncTarget);
    fsyncsSeen.push_back(s);
}

TEST_F(KeyValueStoreTest, FlushFsyncsTheTemporaryBeforeTheRenameAndTheFolderAfterIt) {
    fsyncsSeen.clear();
    fsyncTarget = file;
    // The wrappers record first and then do the real fsync, so the flush runs its normal course.
    eng::detail::storeSyscalls().fsyncFile = [](int fd) {
        recordFsync("file", fd);
        return ::fsync(fd);
    };
    eng::detail::storeSyscalls().fsyncFolder = [](int fd) {
        recordFsync("folder", fd);
        return ::fsync(fd);
    };

    writeFile(file, "{\"old\": true}\n");
    ASSERT_TRUE(store().open(file));
    store().setBoolForKey("new", true);
    ASSERT_TRUE(store().flush());
    const std::string fresh = "{\n  \"new\": true,\n  \"old\": true\n}\n";

    const std::vector<FsyncSeen>& seen = fsyncsSeen;
    // The order protects against a power cut. If the rename reached the disk before the data, the
    // name could point to an incomplete file, and without the second fsync the rename itself could
    // be lost.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].what, "file");
    EXPECT_FALSE(seen[0].isDir);
    EXPECT_TRUE(storetest::isTemporary(fs::path(seen[0].fdPath).filename()))
        << seen[0].fdPath << ": a temporary of the flush's own beside the file";
    EXPECT_EQ(fs::path(seen[0].fdPath).parent_path(), folder);
    EXPECT_EQ(seen[0].fdContent, fresh) << "the whole new content is written before the fsync";
    EXPECT_EQ(seen[0].targetContent, "{\"old\": true}\n") << "not yet renamed over the file";
    EXPECT_EQ(seen[1].what, "folder");
    EXPECT_TRUE(seen[1].isDir);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // No path is recorded for a folder, so it is identified by comparing inode numbers.
    EXPECT_EQ(seen[1].inode, st.st_ino) << "the file's own folder";
    EXPECT_EQ(seen[1].targetContent, fresh) << "renamed before the folder is fsynced";
    // The temporary was renamed, so nothing but the store's own file remains.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.json"});
}

TEST_F(KeyValueStoreTest, AFailedFlushReportsItAndLeavesTheOldFile) {
    struct Case {
        const char* name;
        bool failFsync;
        bool missingFolder;
        const char* logged;
    };
    const Case cases[] = {
        {"fsync fails", true, false, "failed: fsync: Input/output error"},
        {"folder is gone", false, true, "failed: cannot create the temporary file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fsync that fails in the first case would otherwise still be in place for the second
        // and hide the error that case is about.
        eng::detail::storeSyscalls() = saved;
        if (c.failFsync)
            eng::detail::storeSyscalls().fsyncFile = [](int) {
                errno = EIO;
                return -1;
            };
        // In the second case the target's parent folder does not exist. Opening still succeeds,
        // since a missing file counts as an empty store, and the trouble appears at the flush.
        const fs::path target = c.missingFolder ? folder / "gone" / "store.json" : file;
        // In the first case this is the file that must survive the failed flush; in the second it
        // is a bystander that must stay untouched.
        writeFile(file, "{\"rectads\": false}\n");
        ASSERT_TRUE(store().open(target));
        store().setBoolForKey("rectads", true);
        eng::log::Capture capture;
        EXPECT_FALSE(store().flush());
        EXPECT_TRUE(
            capture.contains("E/KeyValueStore: flush of " + target.string() + " " + c.logged))
            << (capture.lines().empty() ? "" : capture.lines().back());
        EXPECT_EQ(readFile(file), "{\"rectads\": false}\n");
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.json"})
            << "no temporary left behind";
        // Since the value is still in memory, a later flush can try again.
        EXPECT_TRUE(store().getBoolForKey("rectads")) << "the map keeps the value";
    }
}

TEST_F(KeyValueStoreTest, FlushWithoutAFileFailsAndSaysSoOnce) {
    eng::log::Capture capture;
    store().setBoolForKey("rectads", true);
    EXPECT_FALSE(store().flush());
    EXPECT_FALSE(store().flush());
    // Failed attempts are counted too, while the log mentions the missing file just the first
    // time.
    EXPECT_EQ(store().flushCount(), 2u);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("E/KeyValueStore: flush: no file open"));
    EXPECT_TRUE(store().getBoolForKey("rectads")) << "still a working in-memory store";
}

TEST_F(KeyValueStoreTest, ValuesTheFileCannotHoldAreRefusedWithAWarning) {
    ASSERT_TRUE(store().open(file));
    eng::log::Capture capture;
    // JSON text has to be valid UTF-8, so one such key in the map would spoil the whole flush. It
    // is refused when it is set, where the caller can still be named in the log.
    store().setBoolForKey("bad\xff", true);
    store().setBoolForKey("\xc0\xaf", true);      // overlong '/'
    store().setBoolForKey("\xed\xa0\x80", true);  // a lone surrogate
    store().setBoolForKey("cut \xe0\xa4", true);  // truncated sequence
    // JSON has no way to write NaN or infinity, so both are turned away and the key stays unset.
    store().setFloatForKey("scaleRate", std::nanf(""));
    store().setFloatForKey("scaleRate", std::numeric_limits<float>::infinity());
    // Six refused calls give six warnings: unlike the missing file, these are reported each time.
    EXPECT_EQ(capture.lines().size(), 6u);
    EXPECT_TRUE(capture.contains("W/KeyValueStore: a key that is not valid UTF-8"));
    EXPECT_TRUE(capture.contains("W/KeyValueStore: setFloatForKey: inf for \"scaleRate\""));
    EXPECT_FALSE(store().contains("scaleRate"));
    EXPECT_FALSE(store().contains("bad\xff"));
    ASSERT_TRUE(store().flush());
    // A flush of an empty store still writes a valid document.
    EXPECT_EQ(readFile(file), "{}\n");
}

// A child process sets generation g on all keys and flushes, over and over, and is killed with
// SIGKILL at a random moment. Whatever the moment, the file is always one whole generation, never
// older than what the child started from, and the leftover temporary never bothers the next open.
TEST_F(KeyValueStoreTest, AFlushKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    constexpr int kKeys = 20;
    constexpr int kRuns = 200;
    auto key = [](int i) { return "key" + std::to_string(i); };

    // Generation 0 is on disk before the first child starts, so even a child killed before its
    // first flush leaves a complete file to check.
    ASSERT_TRUE(store().open(file));
    for (int i = 0; i < kKeys; ++i) store().setFloatForKey(key(i), 0.0f);
    ASSERT_TRUE(store().flush());
    store().close();

    // The seed is fixed, so the delays are the same in each execution, though where a kill lands
    // still depends on how fast the machine is.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(0, 12000);
    double last = 0;
    int advanced = 0;
    int tempLeft = 0;
    for (int run = 0; run < kRuns; ++run) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not return into gtest, so its branch ends in _exit(), which also skips
        // the parent's exit handlers.
        if (child == 0) {
            eng::log::setEcho(false);
            eng::KeyValueStore& s = eng::KeyValueStore::get();
            s.open(file);
            // It carries on from the generation found on disk, which is why the numbers can only
            // grow from run to run.
            float g = s.getFloatForKey(key(0));
            // The count is far more than fits into the 12 ms at most before the kill. A child that
            // did finish would exit normally and fail the WIFSIGNALED check below.
            for (int n = 0; n < 100000; ++n) {
                g += 1.0f;
                for (int i = 0; i < kKeys; ++i) s.setFloatForKey(key(i), g);
                s.flush();
            }
            ::_exit(0);
        }
        ::usleep(useconds_t(delayUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        // The file is read after the child has been reaped, so nothing can change it during the
        // checks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ran out of generations";

        SCOPED_TRACE("run " + std::to_string(run));
        // A killed flush may leave its temporary behind, but nothing else is allowed in the
        // folder.
        for (const std::string& name : folderEntries(folder))
            ASSERT_TRUE(name == "store.json" || storetest::isTemporary(name)) << name;
        tempLeft += storetest::temporariesIn(folder) > 0;
        Json doc = Json::parse(readFile(file), nullptr, false);
        ASSERT_TRUE(doc.is_object());
        ASSERT_EQ(doc.size(), size_t(kKeys));
        const double g = doc[key(0)].get<double>();
        // All 20 keys must hold one number. A file with some keys at 7 and others at 8 would be a
        // mix of two flushes.
        for (int i = 0; i < kKeys; ++i) ASSERT_EQ(doc[key(i)].get<double>(), g) << key(i);
        // Equal is allowed, as the kill may come before the first rename, but going back would
        // mean a finished flush was lost.
        ASSERT_GE(g, last);
        advanced += g > last;
        last = g;
    }
    // These two checks guard the test itself: more than 50 of the 200 runs must have made
    // progress, and at least one must have been cut before the rename, or the kills missed the
    // interesting moments.
    EXPECT_GT(advanced, kRuns / 4) << "most kills should land while the child is flushing";
    EXPECT_GT(tempLeft, 0) << "some kills should land between creating and renaming the temporary";

    eng::log::Capture capture;
    ASSERT_TRUE(store().open(file));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(store().getFloatForKey(key(kKeys - 1)), float(last));
    // Opening the store has cleared away the temporaries that killed children left.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.json"});
}

// Two games on one store file (a second instance started by the launcher, a test beside the
// game), each flushing a text of its own length over and over, killed together at a random
// moment: the file is always one writer's whole text, which the next start opens as it is.
TEST_F(KeyValueStoreTest, TwoProcessesFlushingOneFileNeverLeaveABrokenOne) {
    constexpr int kRuns = 40;
    std::mt19937 rng(2027);
    std::uniform_int_distribution<int> delayUs(200, 6000);
    int broken = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Each run starts from an empty folder, so the size of the document depends on this run's
        // writers alone.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The children report through `ready` that they have opened the file, and the parent lets
        // them loose through `go`.
        int ready[2];
        int go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        pid_t children[2];
        for (int writer = 0; writer < 2; ++writer) {
            children[writer] = ::fork();
            ASSERT_GE(children[writer], 0);
            if (children[writer] == 0) {
                eng::log::setEcho(false);
                eng::KeyValueStore& s = eng::KeyValueStore::get();
                s.open(file);
                // Writer 0 writes 10 keys, writer 1 writes 60: a cut shows as a text that is
                // neither.
                const int keys = writer == 0 ? 10 : 60;
                // With the generation key the two texts have 11 and 61 entries. Both writers
                // opened before any file existed, so neither holds the other's keys.
                for (int i = 0; i < keys; ++i)
                    s.setFloatForKey("w" + std::to_string(writer) + "k" + std::to_string(i), 1);
                (void)!::write(ready[1], "x", 1);
                // The read blocks until the parent writes, so neither child can flush before both
                // have opened.
                char start;  // both have opened the file before either flushes
                (void)!::read(go[0], &start, 1);
                for (int n = 0; n < 100000; ++n) {
                    s.setFloatForKey("generation", float(n));
                    s.flush();
                }
                ::_exit(0);
            }
        }
        ::close(ready[1]);
        char bytes[2];
        // The bytes are read one at a time because a single read for two could return after the
        // first child's byte alone.
        ASSERT_EQ(::read(ready[0], bytes, 1), 1);
        ASSERT_EQ(::read(ready[0], bytes + 1, 1), 1);
        ::close(ready[0]);
        // Two bytes, one for each child to take, release both at about the same moment.
        ASSERT_EQ(::write(go[1], "gg", 2), 2);
        ::close(go[1]);
        ::close(go[0]);
        ::usleep(useconds_t(delayUs(rng)));
        // Both are killed before either is waited for; otherwise the second would go on flushing
        // while the first was being reaped.
        for (pid_t child : children) ::kill(child, SIGKILL);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        if (!fs::exists(file)) continue;  // killed before either renamed
        Json doc = Json::parse(readFile(file), nullptr, false);
        // A document of any other size, or text that does not parse, would be a blend of two
        // writers or a cut one.
        const bool whole = doc.is_object() && (doc.size() == 11 || doc.size() == 61);
        broken += !whole;
        EXPECT_TRUE(whole) << readFile(file).substr(0, 300);
        eng::log::Capture capture;
        EXPECT_TRUE(store().open(file)) << "the next start opens it as it is";
        EXPECT_TRUE(capture.lines().empty());
        // The temporaries of both writers have to go, although this process created neither of
        // them.
        EXPECT_EQ(storetest::temporariesIn(folder), 0) << "the killed flushes' temporaries dropped";
        store().close();
    }
    EXPECT_EQ(broken, 0);
}

// The host's thread sets and flushes while the main thread polls: every read sees a whole value,
// in the order the writer made them, and a set is visible to the very next read.
TEST_F(KeyValueStoreTest, ReadsOnOneThreadSeeWritesFromAnotherInOrder) {
    ASSERT_TRUE(store().open(file));
    constexpr int kWrites = 3000;
    // Holds the number of the last round whose three sets are complete.
    std::atomic<int> published{0};
    std::thread writer([&] {
        for (int i = 1; i <= kWrites; ++i) {
            store().setFloatForKey("first", float(i));
            store().setFloatForKey("second", float(i));
            store().setBoolForKey("odd", i % 2 == 1);
            // The release store pairs with the acquire loads in the polling loop: whoever reads i
            // here also sees the sets that came before it.
            published.store(i, std::memory_order_release);
            // Thirty flushes fall among the writes, so reads also have to hold up while the file
            // is being written.
            if (i % 100 == 0) store().flush();
        }
    });
    float lastSecond = 0;
    int checkedVisible = 0;
    while (published.load(std::memory_order_acquire) < kWrites) {
        // Taken before the values are read, so they may be newer than p but not older.
        const int p = published.load(std::memory_order_acquire);
        // `second` is read before `first` on purpose. The writer sets them the other way round, so
        // `first` is at least as new; with the reads swapped, a write in between could make
        // `second` the larger one.
        const float second = store().getFloatForKey("second");
        const float first = store().getFloatForKey("first");
        ASSERT_GE(second, float(p)) << "a published write is visible to the next read";
        ASSERT_GE(first, second) << "first is set before second";
        ASSERT_GE(second, lastSecond);
        // Only whole numbers are written, so a fraction would mean a value put together from two
        // writes.
        ASSERT_EQ(second, std::floor(second));
        lastSecond = second;
        ++checkedVisible;
    }
    writer.join();
    // If the writer had finished before the loop began, the checks above would not have run at
    // all.
    EXPECT_GT(checkedVisible, 0);
    EXPECT_EQ(store().getFloatForKey("second"), float(kWrites));
    // The last round, 3000, is even, so the stored value is false, and the fallback of true shows
    // that it was really read.
    EXPECT_FALSE(store().getBoolForKey("odd", true));
    ASSERT_TRUE(store().flush());
    EXPECT_EQ(Json::parse(readFile(file))["first"], double(kWrites));
}

}  // namespace
