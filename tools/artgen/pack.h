// The art pack: every picture, sound, particle file and font the manifest names, in one flat
// folder, with "manifest.txt" (every name), "<Group>.preload" (each manifest file's pictures),
// "placeholders.txt" (the pictures still drawn as labelled placeholders) and "tones.txt" (the
// sounds still made as tones).
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace artgen {

constexpr const char* kIndexName = "manifest.txt";        // the list of every generated name
constexpr const char* kStateName = ".artgen-state.json";  // what each cached output was made from
constexpr const char* kPreloadSuffix = ".preload";        // <Group>.preload: the group's pictures
constexpr const char* kPlaceholderList = "placeholders.txt";
constexpr const char* kToneList = "tones.txt";
constexpr uintmax_t kMaxSheetBytes = 3'000'000;  // the contact sheet is kept in the repository

struct Options {
    bool check = false;
    bool placeholderArt = false;  // the labelled pack, whatever the sources draw
    fs::path manifest, particles, sources, font, out, sheet;
    std::vector<fs::path> art;  // files under manifest names, the first folder that has one wins
    std::string only;           // pictures whose names match: all when empty
    std::string lame = "lame";
    unsigned jobs = std::max(2u, std::thread::hardware_concurrency());
    uintmax_t maxPictureBytes = 0;  // --check: the pictures' total at most this (0: no limit)
};

// Builds the pack in `out`. Returns the exit status.
int generate(const Options& opt);
// Checks that `out` holds every manifest entry in a form the game can load.
int check(const Options& opt);
// Draws every picture of the pack in `out` on a labelled grid, manifest file by manifest file,
// into `sheet`.
int sheet(const Options& opt);

// Whether `name` matches an --only pattern: a glob when it has * or ?, else a part of the name.
bool matchesOnly(const std::string& pattern, const std::string& name);

}  // namespace artgen
