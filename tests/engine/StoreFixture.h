// What the store's tests share: whole-file reads and writes, a folder listing, a watch on the
// store's system calls, and a fixture with a fresh folder per test, a closed store around it and
// the system-call seam and the writer thread's delay restored afterwards.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/KeyValueStore.h"

namespace storetest {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, the same as an empty file, so a test that must tell the two apart checks fs::exists as
// well.
inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Directory iteration has no fixed order, so the names are sorted to compare equal to a literal
// list.
inline std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether a folder entry is a flush's temporary of "store.json": each writer names its own
// ("store.json.tmp-<pid>-<n>"); "store.json.tmp" is an older writer's.
inline bool isTemporary(const std::string& name) {
    return name == "store.json.tmp" || name.starts_with("store.json.tmp-");
}

// The temporaries beside `file`'s store.json.
inline int temporariesIn(const fs::path& folder) {
    int n = 0;
    for (const std::string& name : folderEntries(folder)) n += isTemporary(name);
    return n;
}

// Watches the store's writes through the system-call seam (the fixture restores it): the thread
// that made every call, and the text of every file renamed into place. It can hold the next
// write in the fsync of its temporary, its text made, until released.
class WriteWatch {
  public:
    WriteWatch() {
        current_ = this;
        eng::detail::StoreSyscalls& s = eng::detail::storeSyscalls();
        s.openFile = [](const char* path, int flags, mode_t mode) {
            current_->note();
            return ::open(path, flags, mode);
        };
        s.writeFile = [](int fd, const void* bytes, size_t count) {
            current_->note();
            return ::write(fd, bytes, count);
        };
        s.fsyncFile = [](int fd) {
            current_->note();
            current_->gate();
            return ::fsync(fd);
        };
        s.fsyncFolder = [](int fd) {
            current_->note();
            return ::fsync(fd);
        };
        s.renameFile = [](const char* from, const char* to) {
            current_->note();
            {
                std::lock_guard lock(current_->mutex_);
                current_->renamed_.push_back(readFile(from));
            }
            return ::rename(from, to);
        };
    }
    // Lets a held write go; the store must be done writing (finishWrites) before the seam is
    // restored.
    ~WriteWatch() { release(); }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::vector<std::string> renamed() {
        std::lock_guard lock(mutex_);
        return renamed_;
    }
    size_t renames() { return renamed().size(); }

    // The next write waits in its fsync until release().
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
        held_ = false;
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        changed_.notify_all();
    }

  private:
    void note() {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
    }
    void gate() {
        std::unique_lock lock(mutex_);
        if (!hold_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
    }

    static inline WriteWatch* current_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread::id> threads_;
    std::vector<std::string> renamed_;
    bool hold_ = false;
    bool held_ = false;
};

class StoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* root = std::getenv("VEL_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::path(root ? root : fs::temp_directory_path().c_str()) /
                 (std::string(info->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" +
                  info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "store.json";
        saved = eng::detail::storeSyscalls();
        store().close();
    }
    void TearDown() override {
        store().finishWrites();  // the writer thread is done with the seam before it is restored
        eng::detail::storeSyscalls() = saved;
        eng::detail::storeWriteDelay() = eng::KeyValueStore::kDefaultWriteDelay;
        store().close();
        fs::remove_all(folder);
    }
    static eng::KeyValueStore& store() { return eng::KeyValueStore::get(); }

    fs::path folder;
    fs::path file;
    eng::detail::StoreSyscalls saved{};
};

}  // namespace storetest
