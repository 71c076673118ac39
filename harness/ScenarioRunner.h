// Runs a scenario file: a plain text script that drives the game headless, frame by frame, and
// checks what a child would see and what the host would be told. Exit status 0 when every
// expect held, 1 at the first failed one ("FILE:LINE: expected ..., got ..."), 2 for a file that
// cannot be read or a line that cannot be parsed. Every line is parsed before the game starts.
// Messages show control characters of the file as \xHH.
//
//     ScenarioOptions options{.assets = dir};
//     int status = runScenario("tests/scenarios/reward.txt", options, std::cout, std::cerr);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>

// The largest scenario file read, and its longest line: a file beyond either is refused (exit 2),
// as is anything but a regular file.
inline constexpr size_t kMaxScenarioBytes = 16u << 20;
inline constexpr size_t kMaxScenarioLineBytes = 4096;

struct ScenarioOptions {
    std::optional<uint64_t> seed;  // --seed; a `seed` line in the file wins
    std::filesystem::path assets;  // empty: the built-in asset folder
    std::filesystem::path store;   // empty: a fresh temporary store
    // Where a file the scenario names by a relative path goes (`dump FILE`); empty: the
    // working folder.
    std::filesystem::path folder;
};

int runScenario(const std::filesystem::path& file, const ScenarioOptions& options,
                std::ostream& out, std::ostream& err);

// Parses and checks every line of a scenario without starting the game: 0 when each line is
// well formed, else 2 after writing "scenario:LINE: what" to `err` (as runScenario would).
int checkScenarioText(std::string_view text, std::ostream& err);
