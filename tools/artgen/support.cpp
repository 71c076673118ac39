/*
 * Collects messages from several threads into one exit status, reads and replaces files, and
 * spreads indexed work over threads. Messages pile up under a lock until finish prints and drops
 * them, so workers should be done reporting by then. The file helpers do not touch the report;
 * their callers decide what a failure means.
 */
#include "support.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace artgen {

void Report::error(const std::string& text) {
    std::lock_guard guard(lock_);
    errors_.push_back(text);
}

void Report::warn(const std::string& text) {
    std::lock_guard guard(lock_);
    warnings_.push_back(text);
}

bool Report::failed() const {
    std::lock_guard guard(lock_);
    return !errors_.empty();
}

// Both lists are emptied, so a second call returns 0 unless new errors came in between.
int Report::finish() {
    std::lock_guard guard(lock_);
    for (const auto& w : warnings_) std::fprintf(stderr, "artgen: warning: %s\n", w.c_str());
    for (const auto& e : errors_) std::fprintf(stderr, "artgen: error: %s\n", e.c_str());
    warnings_.clear();
    const bool ok = errors_.empty();
    errors_.clear();
    return ok ? 0 : 1;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<unsigned char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool readText(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    // An empty file sets the fail bit on `all`, not the bad bit on `in`, so it still counts as
    // read.
    if (in.bad()) return false;
    text = std::move(all).str();
    return true;
}

bool writeFileAtomic(const fs::path& path, const void* data, size_t size) {
    // The temporary name is unique per thread and process: workers write side by side.
    static std::atomic<unsigned> counter{0};
    fs::path temp = path;
    // The name extends the target's own path, which keeps both in one folder for the rename.
    temp += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The shared counter hands out each index once, in no fixed finishing order, so body must bear
// concurrent calls. With 8 jobs and a count of 3, three threads start; a count of 0 starts none.
// All are joined before returning, which keeps the captured references valid.
void parallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& body) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min<size_t>(std::max(1u, jobs), count); ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++) body(i);
        });
    for (auto& t : threads) t.join();
}

}  // namespace artgen
