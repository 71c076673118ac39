// The store under faults: flushes killed with SIGKILL at random moments and at every step, files
// torn at every byte (with and without the temporary of an interrupted flush beside them), and
// failures of open, write, fsync and rename injected at the Nth call, once or from then on.
// Whatever happens the file is the old or the new map, a failure is logged and reported, and the
// store works again once the fault is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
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

class StoreFaultTest : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        eng::log::setEcho(false);
    }
};

// --- Killed flushes ----------------------------------------------------------------------------

constexpr int kKeys = 8;
std::string key(int i) {
    return "key" + std::to_string(i);
}

// The generation the file holds (every key the same), or -1 when it is not one whole map.
double generationOf(const fs::path& file) {
    const Json doc = Json::parse(readFile(file), nullptr, false);
    if (!doc.is_object() || doc.size() != size_t(kKeys)) return -1;
    const double g = doc[key(0)].get<double>();
    for (int i = 1; i < kKeys; ++i)
        if (doc[key(i)] != g) return -1;
    return g;
}

// For writes of the writer thread, which may take the map while the keys of a generation are
// being set: the generation every key has reached (key(kKeys - 1), set last), when the file is one
// moment of the map (the first keys possibly one generation further), or -1.
double momentOf(const fs::path& file) {
    const Json doc = Json::parse(readFile(file), nullptr, false);
    if (!doc.is_object() || doc.size() != size_t(kKeys)) return -1;
    const double g = doc[key(kKeys - 1)].get<double>();
    for (int i = 0; i + 1 < kKeys; ++i) {
        const double here = doc[key(i)].get<double>(), next = doc[key(i + 1)].get<double>();
        if (here < next || (here != g && here != g + 1)) return -1;
    }
    return g;
}

// The flush's system calls in order; a child can be told to kill itself just before one of them.
int gKillAtCall = -1;
int gCalls = 0;
void maybeDie() {
    if (gCalls++ == gKillAtCall) ::raise(SIGKILL);
}
eng::detail::StoreSyscalls dyingSyscalls() {
    eng::detail::StoreSyscalls s;
    s.openFile = [](const char* path, int flags, mode_t mode) {
        maybeDie();
        return ::open(path, flags, mode);
    };
    s.writeFile = [](int fd, const void* bytes, size_t count) {
        maybeDie();
        return ::write(fd, bytes, count);
    };
    s.fsyncFile = [](int) {
        maybeDie();
        return 0;
    };
    s.fsyncFolder = [](int) {
        maybeDie();
        return 0;
    };
    s.renameFile = [](const char* from, const char* to) {
        maybeDie();
        return ::rename(from, to);
    };
    return s;
}
constexpr int kCallsPerFlush = 6;  // open, write, fsync, rename, open folder, fsync folder

// One run: a child opens the store, sets generation g+1 on every key and flushes up to three
// generations, and is killed either by the parent after a random delay from the moment it
// starts flushing, or by itself just before a chosen system call. Returns a failure text, or
// empty when the file afterwards is one whole generation, not older than before.
struct KillStats {
    int tempLeft = 0;      // kills between creating the temporary and renaming it
    int advanced[4] = {};  // by how many generations the file moved on
};

// How the child writes: flush() on its own thread, as the game does, or flushSoon() with the
// store's writer thread writing, as for the host (the three generations then become one to three
// writes, and the kill may come before any).
enum class Writes { Flush, WriterThread };

std::string killedRun(const fs::path& file, std::mt19937& rng, double& last, KillStats& stats,
                      Writes writes = Writes::Flush) {
    int ready[2];
    if (::pipe(ready) != 0) return "pipe";
    const bool selfKill = rng() % 2 == 0;
    const int killAt = int(rng() % (3 * kCallsPerFlush));
    const pid_t child = ::fork();
    if (child < 0) return "fork";
    if (child == 0) {
        ::close(ready[0]);
        eng::KeyValueStore& s = eng::KeyValueStore::get();
        s.open(file);
        eng::detail::storeSyscalls() = dyingSyscalls();
        gKillAtCall = selfKill ? killAt : -1;
        float g = s.getFloatForKey(key(kKeys - 1));  // the generation every key reached
        (void)!::write(ready[1], "x", 1);
        eng::detail::storeWriteDelay() = std::chrono::milliseconds(0);
        for (int n = 0; n < 3; ++n) {
            g += 1.0f;
            for (int i = 0; i < kKeys; ++i) s.setFloatForKey(key(i), g);
            if (writes == Writes::Flush) {
                s.flush();
            } else {
                s.flushSoon();
                ::usleep(useconds_t(rng() % 100));
            }
        }
        s.finishWrites();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    if (!selfKill) {
        std::uniform_int_distribution<int> delayUs(0, 300);
        ::usleep(useconds_t(delayUs(rng)));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "waitpid";
    for (const std::string& name : folderEntries(file.parent_path()))
        if (name != "store.json" && !storetest::isTemporary(name)) return "stray file " + name;
    stats.tempLeft += storetest::temporariesIn(file.parent_path()) > 0;
    const double g = writes == Writes::Flush ? generationOf(file) : momentOf(file);
    if (g < 0) return "not one whole map: " + readFile(file);
    if (g < last) return "went back from " + std::to_string(last) + " to " + std::to_string(g);
    if (g > last + 3) return "skipped ahead";
    ++stats.advanced[int(g - last)];
    last = g;
    return {};
}

// How many runs: 10,000 by default (about 25 s under the sanitizers on 8 cores), or what
// VEL_STORE_KILL_RUNS says (for a quick local run, or a much longer one).
int killRuns() {
    const char* runs = std::getenv("VEL_STORE_KILL_RUNS");
    return runs ? std::max(8, std::atoi(runs)) : 10000;
}

// Killed runs shared among worker processes (each with its own folder and its own share of
// runs); the kill statistics of all of them.
KillStats killedRuns(const fs::path& folder, int runs, Writes writes);

TEST_F(StoreFaultTest, FlushesKilledAtRandomMomentsLeaveTheOldOrTheNewWholeFile) {
    const int runs = killRuns();
    const KillStats total = killedRuns(folder, runs, Writes::Flush);
    if (HasFailure()) return;
    std::printf("[ kills    ] %d runs: temporary left %d; file moved on by 0/1/2/3: %d/%d/%d/%d\n",
                runs, total.tempLeft, total.advanced[0], total.advanced[1], total.advanced[2],
                total.advanced[3]);
    EXPECT_GT(total.tempLeft, 0);
    for (int i = 0; i < 4; ++i) EXPECT_GT(total.advanced[i], 0) << i;
}

// The same with the writes made by the store's writer thread: a kill while it writes (or before
// it wrote a burst) leaves the old file or a newer moment of the map, never a torn one.
TEST_F(StoreFaultTest, WriterThreadWritesKilledAtRandomMomentsLeaveTheOldOrANewWholeFile) {
    const int runs = std::max(8, killRuns() / 5);
    const KillStats total = killedRuns(folder, runs, Writes::WriterThread);
    if (HasFailure()) return;
    std::printf("[ kills    ] %d runs: temporary left %d; file moved on by 0/1/2/3: %d/%d/%d/%d\n",
                runs, total.tempLeft, total.advanced[0], total.advanced[1], total.advanced[2],
                total.advanced[3]);
    EXPECT_GT(total.tempLeft, 0);
    EXPECT_GT(total.advanced[0], 0) << "killed before a write ended";
    EXPECT_GT(total.advanced[1] + total.advanced[2] + total.advanced[3], 0) << "and after one";
}

KillStats killedRuns(const fs::path& folder, int runs, Writes writes) {
    constexpr int kWorkers = 8;
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    for (int w = 0; w < kWorkers; ++w) {
        const fs::path f = folder / std::to_string(w) / "store.json";
        fs::create_directories(f.parent_path());
        EXPECT_TRUE(store.open(f));
        for (int i = 0; i < kKeys; ++i) store.setFloatForKey(key(i), 0.0f);
        EXPECT_TRUE(store.flush());
        store.close();
    }
    std::vector<pid_t> workers;
    for (int w = 0; w < kWorkers; ++w) {
        const pid_t pid = ::fork();
        EXPECT_GE(pid, 0);
        if (pid == 0) {
            const fs::path f = folder / std::to_string(w) / "store.json";
            std::mt19937 rng(1000u + unsigned(w));
            double last = 0;
            KillStats stats;
            for (int run = w; run < runs; run += kWorkers) {
                const std::string failure = killedRun(f, rng, last, stats, writes);
                if (!failure.empty()) {
                    std::fprintf(stderr, "worker %d run %d: %s\n", w, run, failure.c_str());
                    ::_exit(1);
                }
            }
            std::ofstream(f.parent_path() / "stats")
                << stats.tempLeft << ' ' << stats.advanced[0] << ' ' << stats.advanced[1] << ' '
                << stats.advanced[2] << ' ' << stats.advanced[3];
            ::_exit(0);
        }
        workers.push_back(pid);
    }
    for (pid_t pid : workers) {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the worker's line above";
    }
    // Where the kills landed: with the temporary half made, before any flush ended, after one,
    // two or all three.
    KillStats total;
    for (int w = 0; w < kWorkers; ++w) {
        std::ifstream in(folder / std::to_string(w) / "stats");
        KillStats one;
        in >> one.tempLeft >> one.advanced[0] >> one.advanced[1] >> one.advanced[2] >>
            one.advanced[3];
        total.tempLeft += one.tempLeft;
        for (int i = 0; i < 4; ++i) total.advanced[i] += one.advanced[i];
        fs::remove(folder / std::to_string(w) / "stats");
    }

    // The next open of each file is clean: no warning, the temporary gone, the last generation.
    for (int w = 0; w < kWorkers; ++w) {
        const fs::path f = folder / std::to_string(w) / "store.json";
        const double g = writes == Writes::Flush ? generationOf(f) : momentOf(f);
        eng::log::Capture capture;
        EXPECT_TRUE(store.open(f));
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_EQ(store.getFloatForKey(key(kKeys - 1)), float(g));
        EXPECT_EQ(folderEntries(f.parent_path()), std::vector<std::string>{"store.json"});
    }
    store.close();
    return total;
}

// --- Torn files --------------------------------------------------------------------------------

// A file cut at any byte is set aside with its bytes and logged, and the store starts empty;
// only the cut that drops nothing but the final newline is still the whole map. Beside a whole
// temporary (a flush cut short before its rename), the temporary is recovered instead; a torn
// temporary is deleted.
TEST_F(StoreFaultTest, TornFilesAreSetAsideAndAWholeTemporaryIsRecovered) {
    ASSERT_TRUE(store().open(file));
    store().setBoolForKey("rectads", true);
    store().setFloatForKey("scaleRate", 0.85f);
    store().setBoolForKey("viewScale", false);
    ASSERT_TRUE(store().flush());
    const std::string whole = readFile(file);
    store().setFloatForKey("scaleRate", 0.5f);
    ASSERT_TRUE(store().flush());
    const std::string newer = readFile(file);
    store().close();
    const fs::path temp = file.string() + ".tmp";
    const fs::path aside = file.string() + ".corrupt-1";

    enum class Beside { Nothing, WholeTemporary, TornTemporary };
    for (const Beside beside : {Beside::Nothing, Beside::WholeTemporary, Beside::TornTemporary}) {
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", beside " +
                         std::to_string(int(beside)));
            writeFile(file, whole.substr(0, cut));
            if (beside == Beside::WholeTemporary) writeFile(temp, newer);
            if (beside == Beside::TornTemporary) writeFile(temp, newer.substr(0, cut));
            eng::log::Capture capture;
            const bool opened = store().open(file);
            if (cut == whole.size() - 1) {  // only the newline is missing
                EXPECT_TRUE(opened);
                EXPECT_EQ(store().getFloatForKey("scaleRate"), 0.85f);
                EXPECT_TRUE(capture.lines().empty());
            } else {
                EXPECT_FALSE(opened);
                EXPECT_EQ(readFile(aside), whole.substr(0, cut)) << "set aside, bytes kept";
                ASSERT_EQ(capture.lines().size(), 1u);
                EXPECT_NE(
                    capture.lines()[0].find("W/KeyValueStore: " + file.string() + " is corrupt ("),
                    std::string::npos);
                if (beside == Beside::WholeTemporary) {
                    EXPECT_NE(capture.lines()[0].find("recovered 3 keys from " + temp.string()),
                              std::string::npos)
                        << capture.lines()[0];
                    EXPECT_EQ(store().getFloatForKey("scaleRate"), 0.5f);
                    EXPECT_TRUE(store().getBoolForKey("rectads"));
                    EXPECT_EQ(readFile(file), newer) << "the temporary is the file now";
                } else {
                    EXPECT_NE(capture.lines()[0].find("starting empty"), std::string::npos);
                    EXPECT_FALSE(store().contains("rectads"));
                    EXPECT_FALSE(fs::exists(file));
                }
            }
            EXPECT_FALSE(fs::exists(temp)) << "never left behind";
            // The store works on either way.
            store().setBoolForKey("after", true);
            ASSERT_TRUE(store().flush());
            store().close();
            fs::remove(aside);
            fs::remove(file);
        }
    }
}

// --- Injected I/O faults -----------------------------------------------------------------------

enum class Call { Open, Write, Fsync, Rename };
const char* name(Call c) {
    switch (c) {
        case Call::Open:
            return "open";
        case Call::Write:
            return "write";
        case Call::Fsync:
            return "fsync";
        case Call::Rename:
            return "rename";
    }
    return "?";
}

// Fails the Nth call of one kind (counting from 1 across flushes), once or from then on.
struct Fault {
    Call call = Call::Open;
    int nth = 1;
    bool sticky = false;
    int seen = 0;
    bool active = true;

    bool hits(Call c) {
        if (!active || c != call) return false;
        ++seen;
        return sticky ? seen >= nth : seen == nth;
    }
};
Fault gFault;

eng::detail::StoreSyscalls faultySyscalls() {
    eng::detail::StoreSyscalls s;
    s.openFile = [](const char* path, int flags, mode_t mode) {
        if (gFault.hits(Call::Open)) return errno = EMFILE, -1;
        return ::open(path, flags, mode);
    };
    s.writeFile = [](int fd, const void* bytes, size_t count) -> ssize_t {
        if (gFault.hits(Call::Write)) return errno = ENOSPC, -1;
        return ::write(fd, bytes, count);
    };
    s.fsyncFile = [](int fd) {
        if (gFault.hits(Call::Fsync)) return errno = EIO, -1;
        return ::fsync(fd);
    };
    s.fsyncFolder = [](int fd) {
        if (gFault.hits(Call::Fsync)) return errno = EIO, -1;
        return ::fsync(fd);
    };
    s.renameFile = [](const char* from, const char* to) {
        if (gFault.hits(Call::Rename)) return errno = EXDEV, -1;
        return ::rename(from, to);
    };
    return s;
}

TEST_F(StoreFaultTest, InjectedIoFaultsAreLoggedKeepTheOldFileAndClearUp) {
    // Per flush: open of the temporary, then of the folder; one write; fsync of the temporary,
    // then of the folder; one rename. A fault after the rename leaves the new file in place.
    struct Case {
        Call call;
        int nth;  // within the first flush
        bool afterRename;
        const char* logged;
    };
    const Case cases[] = {
        {Call::Open, 1, false, "cannot create the temporary file: Too many open files"},
        {Call::Open, 2, true, "cannot open the folder: Too many open files"},
        {Call::Write, 1, false, "write: No space left on device"},
        {Call::Fsync, 1, false, "fsync: Input/output error"},
        {Call::Fsync, 2, true, "fsync of the folder: Input/output error"},
        {Call::Rename, 1, false, "rename: Invalid cross-device link"},
    };
    writeFile(file, "{\"rectads\": false}\n");
    const std::string oldBytes = readFile(file);
    const std::string newBytes = "{\n  \"rectads\": true\n}\n";
    for (const Case& c : cases) {
        for (const bool sticky : {false, true}) {
            SCOPED_TRACE(std::string(name(c.call)) + " #" + std::to_string(c.nth) +
                         (sticky ? " from then on" : " once"));
            writeFile(file, oldBytes);
            ASSERT_TRUE(store().open(file));
            store().setBoolForKey("rectads", true);
            gFault = Fault{.call = c.call, .nth = c.nth, .sticky = sticky};
            eng::detail::storeSyscalls() = faultySyscalls();

            eng::log::Capture capture;
            EXPECT_FALSE(store().flush());
            EXPECT_TRUE(capture.contains("E/KeyValueStore: flush of " + file.string() +
                                         " failed: " + c.logged))
                << (capture.lines().empty() ? "" : capture.lines().back());
            EXPECT_EQ(readFile(file), c.afterRename ? newBytes : oldBytes);
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.json"});
            EXPECT_TRUE(store().getBoolForKey("rectads")) << "the map keeps the value";

            // A second flush: fails again while the fault stays, succeeds when it was a one-off.
            store().setFloatForKey("scaleRate", 0.5f);
            const bool second = store().flush();
            if (sticky) {
                EXPECT_FALSE(second);
                EXPECT_EQ(readFile(file), c.afterRename ? newBytes : oldBytes)
                    << "the second flush fails before its rename";
            } else {
                EXPECT_TRUE(second);
            }
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"store.json"});

            // The fault clears: the next flush succeeds and the next open reads it all back.
            gFault.active = false;
            ASSERT_TRUE(store().flush());
            store().close();
            ASSERT_TRUE(store().open(file));
            EXPECT_TRUE(store().getBoolForKey("rectads"));
            EXPECT_EQ(store().getFloatForKey("scaleRate"), 0.5f);
            store().close();
            eng::detail::storeSyscalls() = saved;
        }
    }
}

// Writes that take only part of what they are given are carried on until all is written.
TEST_F(StoreFaultTest, ShortWritesAreCompleted) {
    eng::detail::storeSyscalls().writeFile = [](int fd, const void* bytes, size_t count) {
        return ::write(fd, bytes, std::min<size_t>(count, 3));
    };
    ASSERT_TRUE(store().open(file));
    for (int i = 0; i < 20; ++i) store().setFloatForKey(key(i), float(i) / 4);
    ASSERT_TRUE(store().flush());
    store().close();
    ASSERT_TRUE(store().open(file));
    EXPECT_EQ(store().getFloatForKey(key(19)), 4.75f);
}

// A map whose file would be larger than the store may read back is not written at all.
TEST_F(StoreFaultTest, AFlushTooLargeToReadBackIsRefusedAndTheOldFileKept) {
    ASSERT_TRUE(store().open(file));
    store().setBoolForKey("rectads", true);
    ASSERT_TRUE(store().flush());
    const std::string before = readFile(file);
    const std::string pad(1000, 'k');
    for (int i = 0; i < 1100; ++i) store().setBoolForKey(pad + std::to_string(i), true);
    eng::log::Capture capture;
    EXPECT_FALSE(store().flush());
    EXPECT_TRUE(capture.contains("E/KeyValueStore: flush of " + file.string() + " failed: "));
    EXPECT_TRUE(capture.contains("is more than a store file may hold"));
    EXPECT_EQ(readFile(file), before);
}

}  // namespace
