// What the store's tests share: whole-file reads and writes, a folder listing, and a fixture with
// a fresh folder per test, a closed store around it and the system-call seam and the writer
// thread's delay restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/KeyValueStore.h"

namespace storetest {

namespace fs = std::filesystem;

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
