// The built sound pack, decoded as the game would hear it: every sound the manifest names is
// there, the songs last as long as the song player waits for them, the pieces that loop and
// the effects have no click at their ends, the effects are not much louder than the music, and
// the whole pack stays small.
// The song table is read from the song player's own header, so the two cannot drift apart.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "Dsp.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kPack = SOUNDPACK_DIR;

// The game loops these as background music: the five songs (in the aarti) and the chant.
const std::vector<std::string> kLooping = {"bhajanSnd1.mp3", "bhajanSnd2.mp3",
                                           "bhajanSnd3.mp3", "bhajanSnd4.mp3",
                                           "bhajanSnd5.mp3", "Vakratunda-Mahakaya.mp3"};
const std::string kJingle = "My Velmorati.mp3";

struct Decoded {
    std::vector<float> samples;
    int rate = 0, channels = 0;
    double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0; }
};

// Decodes with lame, once per file.
const Decoded& decoded(const std::string& name) {
    static std::map<std::string, Decoded> done;
    auto it = done.find(name);
    if (it != done.end()) return it->second;
    Decoded& d = done[name];
    // A folder of this process's own: ctest runs these tests in parallel processes.
    const fs::path tmp = fs::path(SOUNDGEN_TMP) / ("pack-decoded-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    const fs::path wav = tmp / (name + ".wav");
    std::vector<std::string> args = {SOUNDGEN_LAME, "--decode", "--silent", (kPack / name).string(),
                                     wav.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "lame could not decode " << name;
        return d;
    }
    std::string error;
    if (!soundgen::readWav(wav, d.samples, d.rate, error, &d.channels)) ADD_FAILURE() << error;
    std::error_code ec;
    fs::remove(wav, ec);
    if (fs::is_empty(tmp, ec)) fs::remove(tmp, ec);
    return d;
}

struct ManifestSound {
    std::string name;
    double seconds = 0;
};

std::vector<ManifestSound> manifestSounds() {
    std::vector<ManifestSound> out;
    for (const auto& entry : fs::directory_iterator(SOUNDPACK_MANIFEST)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        const nlohmann::json j = nlohmann::json::parse(in);
        for (const char* key : {"sounds", "music"})
            if (j.contains(key))
                for (const auto& s : j[key])
                    out.push_back({s["name"].get<std::string>(), s.value("seconds", 0.0)});
    }
    return out;
}

// The auto-play wait of each song, in order, as the song player's header gives it.
std::vector<double> songWaits() {
    std::ifstream in(SOUNDPACK_SONG_TABLE);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> waits;
    const std::regex wait(R"(\.wait\s*=\s*([0-9.]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), wait);
         it != std::sregex_iterator(); ++it)
        waits.push_back(std::stod((*it)[1]));
    return waits;
}

bool isMusic(const std::string& name) {
    return name == kJingle || std::find(kLooping.begin(), kLooping.end(), name) != kLooping.end();
}

// RMS of the first or last `seconds` of a sound.
double edgeRms(const std::vector<float>& x, int rate, double seconds, bool atEnd) {
    const size_t n = std::min(x.size(), static_cast<size_t>(seconds * rate));
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const float s = atEnd ? x[x.size() - 1 - i] : x[i];
        sum += s * s;
    }
    return n ? std::sqrt(sum / n) : 0;
}

// Highest absolute sample of the first or last `seconds` of a sound.
double edgePeak(const std::vector<float>& x, int rate, double seconds, bool atEnd) {
    const size_t n = std::min(x.size(), static_cast<size_t>(seconds * rate));
    double peak = 0;
    for (size_t i = 0; i < n; ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(atEnd ? x[x.size() - 1 - i] : x[i])));
    return peak;
}

TEST(SoundPack, HoldsEverySoundTheManifestNamesAsMonoMp3) {
    const auto sounds = manifestSounds();
    ASSERT_GE(sounds.size(), 12u);
    for (const ManifestSound& s : sounds) {
        ASSERT_TRUE(fs::is_regular_file(kPack / s.name)) << s.name << " is not in " << kPack;
        const Decoded& d = decoded(s.name);
        EXPECT_EQ(d.channels, 1) << s.name;
        EXPECT_GT(d.seconds(), 0.05) << s.name;
    }
}

TEST(SoundPack, EachSongLastsItsAutoPlayWaitAndTheJingleItsManifestLength) {
    const std::vector<double> waits = songWaits();
    ASSERT_EQ(waits.size(), 5u) << "song table not found in " << SOUNDPACK_SONG_TABLE;
    for (size_t i = 0; i < waits.size(); ++i) {
        const std::string name = "bhajanSnd" + std::to_string(i + 1) + ".mp3";
        EXPECT_NEAR(decoded(name).seconds(), waits[i], 1.5) << name;
    }
    for (const ManifestSound& s : manifestSounds())
        if (s.name == kJingle) {
            EXPECT_NEAR(decoded(s.name).seconds(), s.seconds, 0.1);
        }
}

TEST(SoundPack, LoopingMusicHasNoStepAtItsSeam) {
    for (const std::string& name : kLooping) {
        const Decoded& d = decoded(name);
        ASSERT_FALSE(d.samples.empty()) << name;
        const double first = d.samples.front(), last = d.samples.back();
        // Played again from the start: the wave goes from `last` straight to `first`.
        EXPECT_LT(std::fabs(last - first), 0.01) << name;
        // And both sides of the seam are quiet, so the jump into the next round is soft too.
        EXPECT_LT(edgeRms(d.samples, d.rate, 0.01, false), 0.005) << name;
        EXPECT_LT(edgeRms(d.samples, d.rate, 0.01, true), 0.005) << name;
    }
}

TEST(SoundPack, EffectsStartAndEndWithoutAClick) {
    for (const ManifestSound& s : manifestSounds()) {
        if (isMusic(s.name)) continue;
        const Decoded& d = decoded(s.name);
        ASSERT_FALSE(d.samples.empty()) << s.name;
        // Near zero: an MP3 frame spreads a little noise before an attack (pre-echo), so a sound
        // that starts at exactly 0 decodes to a first sample of up to about -40 dBFS.
        EXPECT_LT(std::fabs(d.samples.front()), 0.02) << s.name;
        EXPECT_LT(std::fabs(d.samples.back()), 0.02) << s.name;
        // It fades in and out rather than starting or stopping at full level.
        const double peak = soundgen::fromDb(soundgen::measure(d.samples, d.rate).peakDb);
        EXPECT_LT(edgePeak(d.samples, d.rate, 0.0005, false), 0.25 * peak) << s.name;
        EXPECT_LT(edgePeak(d.samples, d.rate, 0.001, true), 0.1 * peak) << s.name;
    }
}

TEST(SoundPack, NothingClipsAndNoEffectIsMuchLouderThanTheMusic) {
    double quietestSong = 0;  // the lowest loudest-50-ms level among the songs
    for (const std::string& name : kLooping) {
        const Decoded& d = decoded(name);
        const soundgen::Levels l = soundgen::measure(d.samples, d.rate);
        EXPECT_LT(l.peakDb, -0.1) << name;
        if (name.starts_with("bhajanSnd"))
            quietestSong = quietestSong == 0 ? l.loudestDb : std::min(quietestSong, l.loudestDb);
    }
    for (const ManifestSound& s : manifestSounds()) {
        if (std::find(kLooping.begin(), kLooping.end(), s.name) != kLooping.end()) continue;
        const Decoded& d = decoded(s.name);
        const soundgen::Levels l = soundgen::measure(d.samples, d.rate);
        EXPECT_LT(l.peakDb, -0.1) << s.name;
        EXPECT_LE(l.loudestDb, quietestSong + 3)
            << s.name << " against the songs' " << quietestSong << " dBFS";
    }
}

TEST(SoundPack, AllSoundTakesLessThanTenMegabytes) {
    uintmax_t bytes = 0;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(kPack))
        if (entry.path().extension() == ".mp3") bytes += entry.file_size(), ++files;
    EXPECT_GE(files, 12);
    EXPECT_LT(bytes, 10'000'000u);
}

}  // namespace
