// What every fuzz target shares: a private scratch folder for the files a parser reads, a quiet
// log that does not grow without bound, and a check that stops the run loudly (a crash is what
// libFuzzer reports) when a parser breaks a promise its header makes.
//
//     const std::filesystem::path& dir = fuzz::scratch();   // one folder per process
//     fuzz::quiet();                                         // at the start of every input
//     fuzz::require(pixels.size() == w * h * 4, "pixel count");
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/Log.h"

namespace fuzz {

// A fresh folder under the system's temporary folder, removed when the process ends normally.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vel-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// No echo to stderr, and the process-wide history emptied, so that millions of inputs neither
// flood the terminal nor fill the memory.
inline void quiet() {
    eng::log::setEcho(false);
    eng::log::clearHistory();
}

inline void require(bool ok, const char* promise) {
    if (ok) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

}  // namespace fuzz
