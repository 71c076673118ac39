// What every part of artgen shares: the error report, file helpers and the worker pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace artgen {

namespace fs = std::filesystem;

// Errors and warnings: collected from any thread, printed once, turned into the exit status.
class Report {
  public:
    void error(const std::string& text);
    void warn(const std::string& text);
    bool failed() const;
    // Prints the warnings, then the errors; returns the exit status (0 when no error).
    int finish();

  private:
    mutable std::mutex lock_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
};

std::vector<unsigned char> readBytes(const fs::path& path);
bool readText(const fs::path& path, std::string& text);
// Writes through a temporary file renamed into place, so that a run stopped half-way never
// leaves a cut file under the final name.
bool writeFileAtomic(const fs::path& path, const void* data, size_t size);

// ".png", ".mp3": the lower-cased extension with its dot, or empty.
std::string extensionOf(const std::string& name);

// Runs body(0..count-1) on `jobs` threads, each taking the next index.
void parallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& body);

}  // namespace artgen
