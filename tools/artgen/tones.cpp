/*
 * Makes simple tones as 16-bit mono samples, writes samples out as WAV, and runs batches of
 * external commands side by side. synthesise computes every sample from its time alone, carrying
 * no state from one to the next, and its result is in the form writeWav takes. runAll is
 * independent of both: it keeps up to `jobs` child processes going and reports the indices of
 * those that failed.
 */
#include "tones.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

// POSIX leaves this declaration to the program; it passes our environment on to the children.
extern char** environ;

namespace artgen {

std::vector<int16_t> synthesise(const Sound& s) {
    const size_t count = static_cast<size_t>(s.seconds * kSampleRate);
    std::vector<int16_t> samples(count);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double hz = s.hz, local = t, length = s.seconds;
        if (!s.melody.empty()) {  // each note with its own short attack and release
            // The melody repeats until the sound ends. With notes of 0.2 s, t = 0.5 falls in note
            // 2, 0.1 s into it. A last note cut short gets the remaining length, so its release
            // still ends with the sound.
            const size_t note = static_cast<size_t>(t / s.noteSeconds);
            hz = s.melody[note % s.melody.size()];
            local = t - note * s.noteSeconds;
            length = std::min(s.noteSeconds, s.seconds - note * s.noteSeconds);
        }
        // An 8 ms rise and a 50 ms fall keep the edges from clicking.
        double env = std::min(1.0, local / 0.008) * std::min(1.0, (length - local) / 0.05);
        if (s.melody.empty()) env *= std::pow(1.0 - local / length, 1.5);  // a plucked blip
        // Phase counts from the note's start, so each note begins at a zero crossing whatever its
        // pitch.
        const double phase = 2 * pi * hz * local;
        // A pitch of 0 is a rest.
        const double v = hz == 0 ? 0 : env * (0.7 * std::sin(phase) + 0.2 * std::sin(2 * phase));
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 0.6 * 32767));
    }
    return samples;
}

bool writeWav(const fs::path& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    // Shifting out the low byte first gives WAV's little-endian order on any host.
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        out.write(b, 2);
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own first 8 bytes: 1000 samples make 2000 data bytes, a size
    // field of 2036 and a file of 2044.
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVE", 4);
    out.write("fmt ", 4), u32(16), u16(1), u16(1), u32(kSampleRate), u32(kSampleRate * 2), u16(2),
        u16(16);
    out.write("data", 4), u32(bytes);
    for (int16_t v : samples) u16(static_cast<uint16_t>(v));
    return static_cast<bool>(out);
}

// Each command needs at least a program name, and jobs must be at least 1. Indices come back in
// the order the failures were noticed, not sorted.
std::vector<size_t> runAll(const std::vector<std::vector<std::string>>& commands, unsigned jobs) {
    std::vector<size_t> failed;
    std::map<pid_t, size_t> running;
    size_t next = 0;
    auto reapOne = [&] {
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        auto it = running.find(pid);
        if (it == running.end()) return;
        // A child killed by a signal counts as failed, as does a nonzero exit status.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed.push_back(it->second);
        running.erase(it);
    };
    while (next < commands.size() || !running.empty()) {
        if (next < commands.size() && running.size() < jobs) {
            std::vector<char*> argv;
            // The pointers borrow the command's strings, which outlive the spawn call.
            for (const auto& a : commands[next]) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
                running[pid] = next;
            else
                failed.push_back(next);
            ++next;
        } else {
            reapOne();
        }
    }
    return failed;
}

}  // namespace artgen
