// The stand-in sounds: a tone or a short melody per manifest sound, written as WAV and turned
// into MP3 by lame (run as child processes, several at a time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"

namespace artgen {

constexpr int kSampleRate = 22050;  // WAV tones: mono, 16 bit

std::vector<int16_t> synthesise(const Sound& s);
bool writeWav(const fs::path& path, const std::vector<int16_t>& samples);

// Runs each argument list as a child process (no shell), at most `jobs` at a time.
// Returns the indices of the commands that failed.
std::vector<size_t> runAll(const std::vector<std::vector<std::string>>& commands, unsigned jobs);

}  // namespace artgen
