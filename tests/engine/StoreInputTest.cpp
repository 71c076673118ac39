// What the store makes of what it is handed: store files (each loaded and written back meaning
// what it meant, or refused at open with the reason), and store paths that are not a plain file
// (folders, FIFOs, devices, symbolic links, read-only files).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "StoreFixture.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace fs = std::filesystem;

namespace {

using storetest::folderEntries;
using storetest::readFile;
using storetest::writeFile;

class StoreInputTest : public storetest::StoreFixture {};

// `{"a":[0,0,...]}` of about `bytes` bytes: compact, so that laid out one element a line it is
// about 3.5 times as long.
std::string compactArray(size_t bytes) {
    // Each round adds 2 bytes and the closing brackets take 2 more, so the result ends just under
    // `bytes`. An element grows from the 2 bytes of `,0` to 7 when laid out: four spaces, the
    // digit, a comma and a newline.
    std::string text = "{\"a\":[0";
    while (text.size() + 4 < bytes) text += ",0";
    return text + "]}";
}

// `count` boolean keys written compactly: laid out, each member takes 4 bytes more.
std::string compactKeys(int count) {
    // Counting from 100000 keeps every number at six digits for counts up to 900000, so all
    // members have the same length. With 40000 keys a member takes 15 bytes here and 19 laid out:
    // about 600,000 bytes grow to about 760,000, still under 1 MiB.
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(100000 + i) + "\":true";
    return text + "}";
}

// Each text goes through open, reads, a flush, a second open and a second flush. The first flush
// shows that numbers and strings keep their spelling, the second that the laid-out form is stable.
// A refused text takes the same path, but from an empty store.
TEST_F(StoreInputTest, EveryFileIsLoadedAndWrittenBackAsItMeantOrRefusedAtOpen) {
    struct Case {
        const char* name;
        std::string text;
        const char* problem;                               // nullptr: loaded
        std::vector<std::pair<std::string, float>> reads;  // float reads (99 is the fallback)
        std::vector<std::string> written;  // lines the next flush writes (commas left out)
    };
    // A number too large for a double, such as 1e400, reads as the fallback 99, while -1e-400
    // underflows to minus zero and true reads as 1. The expected lines carry their indentation,
    // two spaces a level: `n` sits in an object in an array in the top object, hence six. The last
    // text is half the limit in size and grows about 3.5 times, to some 1.75 times the limit, so
    // it is refused although it is small enough as it stands.
    const Case cases[] = {
        {"numbers beyond double range are kept, the other keys read",
         R"({"rectads": true, "huge": 1e400, "low": -1E+999, "tiny": -1e-400, "scaleRate": 0.5,
             "deep": [1, {"n": 1e400}]})",
         nullptr,
         {{"rectads", 1.0f}, {"huge", 99.0f}, {"low", 99.0f}, {"tiny", -0.0f}, {"scaleRate", 0.5f}},
         {"  \"huge\": 1e400", "  \"low\": -1E+999", "  \"tiny\": -1e-400", "      \"n\": 1e400"}},
        {"numbers keep the text they were written in",
         R"({"e": 1E2, "big": 123456789012345678901234567890, "u64": 18446744073709551616,
             "neg": -9223372036854775809, "frac": 0.10000000000000000555, "f": 1.5e+3})",
         nullptr,
         {{"e", 100.0f},
          {"big", float(123456789012345678901234567890.0)},
          {"u64", float(18446744073709551616.0)},
          {"neg", float(-9223372036854775809.0)},
          {"frac", 0.1f},
          {"f", 1500.0f}},
         {"  \"big\": 123456789012345678901234567890", "  \"e\": 1E2", "  \"f\": 1.5e+3",
          "  \"frac\": 0.10000000000000000555", "  \"neg\": -9223372036854775809",
          "  \"u64\": 18446744073709551616"}},
        {"strings and nested values keep their text, laid out",
         "{\"s\":\"\\u00e9\\/\\n\",\"o\":{\"k\":[],\"m\":{}},\"x\":[null,false]}",
         nullptr,
         {{"s", 99.0f}},
         {"  \"o\": {", "    \"k\": []", "    \"m\": {}", "  \"s\": \"\\u00e9\\/\\n\"",
          "  \"x\": [", "    null", "    false"}},
        {"a compact file that still fits when laid out",
         compactKeys(40000),
         nullptr,
         {{"k100000", 1.0f}, {"k139999", 1.0f}},
         {"  \"k139999\": true"}},
        {"a compact file that would not fit when laid out",
         compactArray(eng::KeyValueStore::kMaxFileBytes / 2),
         "larger than 1 MiB as written back",
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case also means that a refused file is set aside as `.corrupt-1`
        // every time, the name expected below.
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeFile(file, c.text);
        eng::log::Capture capture;
        const bool loaded = store().open(file);
        EXPECT_EQ(loaded, c.problem == nullptr);
        if (!loaded) {
            // The null check matters when a case that should load is refused: its `problem` is
            // null, and appending that to a string would be undefined behaviour instead of a
            // failed check.
            EXPECT_TRUE(capture.contains("W/KeyValueStore: " + file.string() + " is corrupt (" +
                                         (c.problem ? c.problem : "") + "); set aside as " +
                                         file.string() + ".corrupt-1, starting empty"))
                << (capture.lines().empty() ? "" : capture.lines().back());
            EXPECT_EQ(readFile(file.string() + ".corrupt-1"), c.text) << "kept to be looked at";
        }
        for (const auto& [key, value] : c.reads) {
            const float got = store().getFloatForKey(key, 99.0f);
            EXPECT_EQ(got, value) << key;
            // 0.0f == -0.0f holds, so the comparison above cannot see a lost minus sign; this one
            // does, for `tiny`.
            EXPECT_EQ(std::signbit(got), std::signbit(value)) << key;
        }
        // Whatever was accepted is written back, by every later flush.
        store().setBoolForKey("added", true);
        ASSERT_TRUE(store().flush()) << (capture.lines().empty() ? "" : capture.lines().back());
        const std::string written = readFile(file);
        for (const std::string& line : c.written) {
            // The newlines around the line make it match as a whole: `1e400` is not found inside
            // `1e4000`, nor at another indentation. The comma is tried both ways because the last
            // member has none. The output is cut to 2000 characters since one case writes hundreds
            // of thousands.
            EXPECT_TRUE(written.find("\n" + line + "\n") != std::string::npos ||
                        written.find("\n" + line + ",\n") != std::string::npos)
                << line << " in\n"
                << written.substr(0, 2000);
        }
        // And read back, written again byte for byte the same.
        store().close();
        // This open succeeds in the refused case too, since the flush above has put a new file
        // holding only `added` in place of the one set aside.
        ASSERT_TRUE(store().open(file));
        for (const auto& [key, value] : c.reads)
            EXPECT_EQ(store().getFloatForKey(key, 99.0f), value);
        EXPECT_TRUE(store().getBoolForKey("added"));
        // No key is set between the open and this flush, so any difference in the bytes would come
        // from loading and writing alone.
        ASSERT_TRUE(store().flush());
        EXPECT_EQ(readFile(file), written);
        store().close();
    }
}

// Opens the store on `path` on another thread, so that an open that waits (on a FIFO without a
// writer) fails the test instead of hanging it.
bool openWithin(const fs::path& path, std::chrono::seconds limit) {
    // The async policy is needed: a deferred task would not start until get(), and the wait below
    // would report neither a result nor a timeout. Capturing by reference holds because get() is
    // reached before `path` goes out of scope.
    auto opened =
        std::async(std::launch::async, [&] { return eng::KeyValueStore::get().open(path); });
    if (opened.wait_for(limit) == std::future_status::timeout) {
        ADD_FAILURE() << "open of " << path << " is still waiting";
        // Opening the write end releases a reader blocked in its own open of the FIFO; without
        // this get() below would wait for good. O_NONBLOCK keeps this open from blocking in turn
        // when no reader is there: it fails instead, and the fd is checked.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets it go
        if (fd >= 0) ::close(fd);
    }
    return opened.get();
}

bool isLink(const fs::path& p) {
    // symlink_status looks at the link itself, where status would follow it and describe the
    // target.
    return fs::is_symlink(fs::symlink_status(p));
}

// Each case builds something at the store path, opens it within a time limit, sets a key, flushes,
// and then looks at the disk. `opens` and `flushes` together give the outcome: both false for a
// refused path, both true for a link that is followed, and only `opens` true for the read-only
// file.
TEST_F(StoreInputTest, StorePathsThatAreNotAPlainFileAreRefusedOrFollowedAsDocumented) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& store)> make;  // what `store` is to be
        bool opens;
        const char* logged;  // part of what open logs; nullptr: it logs nothing
        bool flushes;
        std::function<void(const fs::path& store)> after;  // what is on disk after the flush
    };
    const Case cases[] = {
        {"a folder is left as it is",
         [](const fs::path& p) {
             fs::create_directory(p);
             // The file inside shows afterwards that the folder is still the same one, not an
             // empty replacement.
             writeFile(p / "inside", "x");
         },
         false, "is a folder, not a store file: left as it is; keys are kept in memory only", false,
         [](const fs::path& p) {
             EXPECT_EQ(readFile(p / "inside"), "x");
             // A sole entry means that nothing was set aside and no temporary was left next to it.
             EXPECT_EQ(folderEntries(p.parent_path()), std::vector<std::string>{"store.json"});
         }},
        {"a FIFO is neither waited on nor replaced",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
         "is a FIFO, not a store file", false,
         [](const fs::path& p) {
             // Only the type is checked: reading a FIFO that has no writer would block the test.
             EXPECT_EQ(fs::status(p).type(), fs::file_type::fifo);
             EXPECT_EQ(folderEntries(p.parent_path()), std::vector<std::string>{"store.json"});
         }},
        {"a link to a device is refused and both are left alone",
         [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, false,
         "/dev/null is a character device, not a store file", false,
         [](const fs::path& p) {
             EXPECT_TRUE(isLink(p));
             // fs::status follows the link, so this checks the device itself, while the line above
             // checks the link.
             EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
         }},
        {"a loop of links is refused and left alone",
         [](const fs::path& p) {
             // Relative targets are resolved from the folder of the link, so store.json leads to
             // other.json and back again.
             fs::create_symlink("other.json", p);
             fs::create_symlink("store.json", p.parent_path() / "other.json");
         },
         false, "is a loop of symbolic links: left as it is", false,
         [](const fs::path& p) {
             EXPECT_TRUE(isLink(p));
             EXPECT_EQ(folderEntries(p.parent_path()),
                       (std::vector<std::string>{"other.json", "store.json"}));
         }},
        {"a chain of links is followed: its file is replaced, the links stay",
         [](const fs::path& p) {
             fs::create_directory(p.parent_path() / "real");
             writeFile(p.parent_path() / "real" / "kept.json", R"({"rectads": true})");
             // Two hops: store.json leads to real/hop.json, and that to kept.json, which must be
             // looked up in `real` and not in the folder of the first link.
             fs::create_symlink("real/hop.json", p);
             fs::create_symlink("kept.json", p.parent_path() / "real" / "hop.json");
         },
         true, nullptr, true,
         [](const fs::path& p) {
             EXPECT_TRUE(isLink(p));
             EXPECT_TRUE(isLink(p.parent_path() / "real" / "hop.json"));
             const std::string kept = readFile(p.parent_path() / "real" / "kept.json");
             // `added` shows that the flush reached the file at the end of the chain, `rectads`
             // that the open had loaded its old content from there.
             EXPECT_NE(kept.find("\"added\": true"), std::string::npos) << kept;
             EXPECT_NE(kept.find("\"rectads\": true"), std::string::npos) << kept;
             EXPECT_EQ(folderEntries(p.parent_path() / "real"),
                       (std::vector<std::string>{"hop.json", "kept.json"}));
         }},
        {"a dangling link names the file the first flush creates",
         [](const fs::path& p) { fs::create_symlink("later.json", p); }, true, nullptr, true,
         [](const fs::path& p) {
             EXPECT_TRUE(isLink(p));
             EXPECT_NE(readFile(p.parent_path() / "later.json").find("\"added\": true"),
                       std::string::npos);
         }},
        {"a read-only file is read and never replaced",
         [](const fs::path& p) {
             writeFile(p, R"({"rectads": true})");
             fs::permissions(
                 p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         true, "is read-only: its keys are read, nothing is written to it", false,
         [](const fs::path& p) {
             // The compact text is itself the evidence: a flush would have laid it out over
             // several lines and added a key.
             EXPECT_EQ(readFile(p), R"({"rectads": true})");
             EXPECT_EQ(fs::status(p).permissions(),
                       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             EXPECT_EQ(folderEntries(p.parent_path()), std::vector<std::string>{"store.json"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes links without following them, so clearing away the device case does
        // not touch /dev/null.
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make(file);
        eng::log::Capture capture;
        // Five seconds is only the bound for an open that hangs; one that returns is not held up
        // by it.
        EXPECT_EQ(openWithin(file, std::chrono::seconds(5)), c.opens);
        if (c.logged) {
            EXPECT_TRUE(capture.contains(c.logged))
                << (capture.lines().empty() ? "nothing logged" : capture.lines().front());
        } else {
            EXPECT_EQ(capture.lines(), std::vector<std::string>{});
        }
        // Only the read-only case gets here, and it must still serve the key its file holds.
        if (c.opens && !c.flushes) {
            EXPECT_TRUE(store().getBoolForKey("rectads"));
        }
        store().setBoolForKey("added", true);
        EXPECT_TRUE(store().getBoolForKey("added")) << "kept in memory in every case";
        EXPECT_EQ(store().flush(), c.flushes);
        // The flush has to say why it wrote nothing, and the reason depends on the open: a
        // read-only file is open but refused, while after a refused open there is no file at all.
        if (!c.flushes) {
            EXPECT_TRUE(capture.contains(c.opens ? "refused: it is read-only; nothing is written"
                                                 : "no file open; nothing is written"));
        }
        c.after(file);
        store().close();
    }
}

}  // namespace
