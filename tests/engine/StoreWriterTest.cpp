// The store's writer thread, which writes the file for the host's threads (flushSoon): a write is
// read at once and reaches the disk on the writer's thread, never the caller's; a burst of writes
// is one replace, and writes asked during a write one more; every file written is the map as it
// stood at one moment, in order, whoever writes it; the game's own flush stays synchronous and
// is never overwritten by an older write of the writer's; flushIfChanged writes only what is
// pending; and nothing asked is lost to open(), close(), a context restart or the process's exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "engine/Context.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using storetest::readFile;
using namespace std::chrono_literals;

class StoreWriterTest : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        eng::log::setEcho(false);
        watch = std::make_unique<storetest::WriteWatch>();
    }
    void TearDown() override {
        watch->release();
        StoreFixture::TearDown();
        watch.reset();
    }
    size_t renames() { return watch->renames(); }

    std::unique_ptr<storetest::WriteWatch> watch;
};

TEST_F(StoreWriterTest, AWriteAskedOfTheWriterIsReadAtOnceAndReachesTheDiskOnlyOnItsThread) {
    eng::detail::storeWriteDelay() = 1min;  // nothing is written before finishWrites
    ASSERT_TRUE(store().open(file));
    // A banner change as the host makes it: the rate, the position, then the switch.
    store().setFloatForKey("scaleRate", 0.9f);
    store().flushSoon();
    store().setBoolForKey("banner_pos_top", true);
    store().flushSoon();
    store().setBoolForKey("viewScale", true);
    store().flushSoon();
    EXPECT_EQ(store().getFloatForKey("scaleRate"), 0.9f);
    EXPECT_TRUE(store().getBoolForKey("viewScale"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(store().flushCount(), 0u);
    EXPECT_TRUE(watch->threads().empty()) << "no system call on the caller's thread";

    store().finishWrites();
    EXPECT_EQ(store().flushCount(), 1u);
    EXPECT_EQ(renames(), 1u) << "the three writes in one replace";
    const Json doc = Json::parse(readFile(file));
    EXPECT_EQ(doc["scaleRate"], 0.9);
    EXPECT_EQ(doc["banner_pos_top"], true);
    EXPECT_EQ(doc["viewScale"], true);
    const std::vector<std::thread::id> threads = watch->threads();
    ASSERT_FALSE(threads.empty());
    for (const std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

// Writes asked while the writer is in the middle of one (held in its fsync) return at once, are
// read at once, and all go to the file in one more replace once it is done.
TEST_F(StoreWriterTest, WritesAskedDuringAWriteBecomeOneMoreReplaceHoldingTheLast) {
    eng::detail::storeWriteDelay() = 0ms;
    ASSERT_TRUE(store().open(file));
    watch->hold();
    store().setFloatForKey("generation", 1);
    store().flushSoon();
    watch->waitUntilHeld();
    for (int g = 2; g <= 50; ++g) {
        store().setFloatForKey("generation", float(g));
        store().flushSoon();
        ASSERT_EQ(store().getFloatForKey("generation"), float(g));
    }
    EXPECT_EQ(renames(), 0u);
    watch->release();
    store().finishWrites();
    const std::vector<std::string> texts = watch->renamed();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(Json::parse(texts[0])["generation"], 1.0);
    EXPECT_EQ(Json::parse(texts[1])["generation"], 50.0);
    EXPECT_EQ(readFile(file), texts[1]);
}

// The game writes its own keys with flush(): on its own thread, on disk when it returns. A write
// of the writer's that was already under way finishes first, so its older map never lands on top
// of the game's.
TEST_F(StoreWriterTest, TheGamesFlushIsSynchronousAndNeverOvertakenByAnOlderWrite) {
    eng::detail::storeWriteDelay() = 0ms;
    ASSERT_TRUE(store().open(file));
    watch->hold();
    store().setFloatForKey("scaleRate", 0.9f);  // the host
    store().flushSoon();
    watch->waitUntilHeld();
    store().setBoolForKey("level_2_done", true);  // the game, while the host's write is held
    std::atomic<bool> flushed{false};
    std::thread game([&] {
        EXPECT_TRUE(store().flush());
        flushed = true;
    });
    std::this_thread::sleep_for(50ms);  // time for a flush that does not wait to overtake
    EXPECT_FALSE(flushed) << "the game's flush waits for the write under way";
    watch->release();
    game.join();
    const Json doc = Json::parse(readFile(file));
    EXPECT_EQ(doc["level_2_done"], true) << "on disk when flush returned";
    EXPECT_EQ(doc["scaleRate"], 0.9);
    const std::vector<std::string> texts = watch->renamed();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(Json::parse(texts[0]).contains("level_2_done"));
    store().finishWrites();
    EXPECT_EQ(renames(), 2u) << "the writer finds nothing left to write";
}

// A host thread makes banner changes (rate, position, switch) and a reward while the game thread
// flushes its own keys: every file either of them writes is a state the map passed through, and
// the files come in the order of those states.
TEST_F(StoreWriterTest, EveryFileWrittenIsAMomentOfTheMapInOrder) {
    eng::detail::storeWriteDelay() = 0ms;
    ASSERT_TRUE(store().open(file));
    constexpr int kChanges = 400;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 1; i <= kChanges; ++i) {
            store().setFloatForKey("scaleRate", 0.5f + float(i % 50) / 100.0f);
            store().flushSoon();
            store().setFloatForKey("change", float(i));
            store().flushSoon();
            store().setBoolForKey("viewScale", i % 2 == 0);
            store().flushSoon();
            if (i % 20 == 0) std::this_thread::sleep_for(1ms);  // a few banner changes at a time
        }
        store().setBoolForKey("AllowApplovin", true);
        store().flushSoon();
        done = true;
    });
    int gameFlushes = 0;
    while (!done) {
        store().setFloatForKey("game_frames", float(++gameFlushes));
        ASSERT_TRUE(store().flush());
    }
    host.join();
    store().finishWrites();

    double lastChange = 0, lastFrames = 0;
    const std::vector<std::string> texts = watch->renamed();
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Json doc = Json::parse(text, nullptr, false);
        ASSERT_TRUE(doc.is_object());
        const double change = doc.value("change", 0.0);
        const double frames = doc.value("game_frames", 0.0);
        ASSERT_GE(change, lastChange) << "files come in the order of the map's states";
        ASSERT_GE(frames, lastFrames);
        lastChange = change;
        lastFrames = frames;
        if (change == 0) continue;
        // The rate of this change or (set first) of the next; the switch of this change or
        // (set last) of the one before.
        const int i = int(change);
        const float rate = doc["scaleRate"].get<float>();
        EXPECT_TRUE(rate == 0.5f + float(i % 50) / 100.0f ||
                    rate == 0.5f + float((i + 1) % 50) / 100.0f);
        if (doc.contains("viewScale")) {
            const bool view = doc["viewScale"];
            EXPECT_TRUE(view == (i % 2 == 0) || view == ((i - 1) % 2 == 0));
        }
        if (doc.contains("AllowApplovin")) {
            EXPECT_EQ(change, kChanges) << "granted last";
        }
    }
    const Json last = Json::parse(readFile(file));
    EXPECT_EQ(last["change"], double(kChanges));
    EXPECT_EQ(last["AllowApplovin"], true);
    RecordProperty("files_written", int(texts.size()));
    RecordProperty("game_flushes", gameFlushes);
}

TEST_F(StoreWriterTest, FlushIfChangedWritesOnlyWhenTheFileIsBehindTheMap) {
    ASSERT_TRUE(store().open(file));
    struct Step {
        const char* what;
        void (*before)();
        bool writes;
    };
    const Step steps[] = {
        {"nothing set since open", [] {}, false},
        {"a key set", [] { eng::KeyValueStore::get().setBoolForKey("rectads", true); }, true},
        {"nothing set since", [] {}, false},
        {"a key set, then flushed",
         [] {
             eng::KeyValueStore::get().setBoolForKey("rectads", false);
             EXPECT_TRUE(eng::KeyValueStore::get().flush());
         },
         false},
        {"a key set, then a failed write",
         [] {
             eng::KeyValueStore& s = eng::KeyValueStore::get();
             s.setBoolForKey("viewScale", true);
             const auto saved = eng::detail::storeSyscalls().renameFile;
             eng::detail::storeSyscalls().renameFile = [](const char*, const char*) {
                 return errno = EIO, -1;
             };
             EXPECT_FALSE(s.flush());
             eng::detail::storeSyscalls().renameFile = saved;
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        const size_t before = renames();
        EXPECT_TRUE(store().flushIfChanged());
        EXPECT_EQ(renames(), before + (step.writes ? 1 : 0));
    }
    const Json doc = Json::parse(readFile(file));
    EXPECT_EQ(doc["rectads"], false);
    EXPECT_EQ(doc["viewScale"], true);
}

// What the host asked for is written where it was asked for, whatever comes next: another
// file opened, the store closed, the engine's context made anew, or the process ending.
TEST_F(StoreWriterTest, NothingAskedIsLostToOpenCloseARestartOrTheProcessEnding) {
    eng::detail::storeWriteDelay() = 1min;
    // A child process asks for a write and exits at once: the write is made on the way out,
    // without waiting for the delay. (First, so that the child has no writer of its parent's.)
    const fs::path exiting = folder / "exiting.json";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        eng::KeyValueStore& s = eng::KeyValueStore::get();
        s.open(exiting);
        s.setBoolForKey("at_exit", true);
        s.flushSoon();
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the exit did not wait the delay";
    EXPECT_EQ(Json::parse(readFile(exiting))["at_exit"], true);

    const fs::path other = folder / "other.json";
    ASSERT_TRUE(store().open(file));
    store().setBoolForKey("first", true);
    store().flushSoon();
    ASSERT_TRUE(store().open(other));
    EXPECT_EQ(Json::parse(readFile(file))["first"], true) << "written before the other opened";
    EXPECT_FALSE(store().contains("first"));

    store().setBoolForKey("second", true);
    store().flushSoon();
    eng::KeyValueStore* before = &eng::KeyValueStore::get();
    eng::Context::restart();
    EXPECT_EQ(&eng::KeyValueStore::get(), before) << "the store is the process's";
    EXPECT_TRUE(store().getBoolForKey("second"));
    store().setBoolForKey("third", true);
    store().flushSoon();
    store().close();
    const Json doc = Json::parse(readFile(other));
    EXPECT_EQ(doc["second"], true);
    EXPECT_EQ(doc["third"], true) << "asked after the restart, written at close";
}

}  // namespace
