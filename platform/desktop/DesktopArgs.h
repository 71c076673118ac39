// The game binary's command line.
//
//     velmorati                      a window (when the desktop backend is built)
//     velmorati --headless [--seconds N]   the real start-up with no window, scene changes printed
//     velmorati --headless --script FILE   run a scenario file
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "LevelRoutes.h"

inline constexpr int kLevelMap = routes::kLevelMap;

struct DesktopArgs {
    bool headless = false;
    double seconds = 15;           // headless run length in game time
    bool secondsGiven = false;     // a window ends after `seconds` only when asked
    std::filesystem::path script;  // scenario file
    std::optional<uint64_t> seed;
    std::filesystem::path assets;      // empty: the built-in asset folder
    std::filesystem::path store;       // empty: the user's store (window) or a temporary one
    int level = 0;                     // > 0: start on that activity
    std::filesystem::path screenshot;  // save the frame after `at` seconds, then exit
    double at = 3;
    std::string banner;        // "top" or "bottom": the desktop host shows a banner
    bool frameReport = false;  // a window prints its frame times when it ends
    bool help = false;
};

// Parses argv; on a bad argument returns nullopt and writes why to `error`.
std::optional<DesktopArgs> parseArgs(int argc, char** argv, std::string& error);
extern const char* const kUsage;

// Opens the game in a window; returns the process exit status.
int runWindowed(const DesktopArgs& args);
