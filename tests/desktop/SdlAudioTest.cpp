// SDL2_mixer audio for real: SDL's "disk" driver writes the mixed output to a raw file, so a
// generated tone must come out as samples, at the gain, volume and pan asked for. Where the
// driver cannot open, the device falls back to the silent dummy driver and says so once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "sdl/SdlAudio.h"

namespace {

namespace fs = std::filesystem;

// One folder per process: ctest runs the cases side by side. The device reads sounds by their
// asset name, so the folder is the asset root too.
fs::path tmpDir() {
    const char* root = std::getenv("VEL_TEST_TMP");
    fs::path dir =
        fs::path(root && *root ? root : "/tmp") / ("desktop-audio-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Setting the root here means that a test which has written its tone can already play it by
    // the name "tone.wav".
    eng::assets::setRoot(dir);
    return dir;
}

// Writes the low byte first whatever the byte order of the machine, as WAV requires: 0x1234 goes
// out as 34 12.
void put16(std::ofstream& out, uint16_t v) {
    out.put(char(v & 0xff)).put(char(v >> 8));
}
void put32(std::ofstream& out, uint32_t v) {
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}

// A mono 16-bit 44.1 kHz WAV of a 440 Hz sine at half of full scale.
fs::path writeTone(double seconds) {
    const fs::path path = tmpDir() / "tone.wav";
    const int rate = 44100;
    const auto samples = uint32_t(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size counts all that follows this field: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data header make 36, plus 2 bytes for each sample.
    put32(out, 36 + samples * 2);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    // Bytes per second, 44100 * 2 = 88200 for mono 16-bit. The two fields after it are the bytes
    // per sample frame and the bits per sample, and all three must agree with the format above.
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        put16(out, uint16_t(int16_t(std::lround(16383 * std::sin(2 * M_PI * 440 * i / rate)))));
    // The stream closes as the function returns, so the caller finds a complete file.
    return path;
}

// Peak absolute sample per stereo side of a raw S16 file.
struct Peaks {
    int left = 0, right = 0;
};
// Reads frames of four bytes, left sample then right, each with its low byte first. A missing or
// empty file gives 0 on both sides.
Peaks peaksOf(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Peaks p;
    // Adding to i, rather than subtracting from the size, keeps the unsigned arithmetic from
    // wrapping on a file under 3 bytes, and it skips an incomplete last frame.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        // The bytes pass through uint8_t so that a negative char does not spill ones into the high
        // byte; int16_t then restores the sign. The absolute value is taken as int, so the bytes
        // 00 80, which are -32768, give 32768.
        auto sample = [&](size_t at) {
            return std::abs(
                int(int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1]) << 8))));
        };
        p.left = std::max(p.left, sample(i));
        p.right = std::max(p.right, sample(i + 2));
    }
    return p;
}

enum class Play { Effect, Music };

// The four bounds apply to the peaks, the largest absolute samples. Where both bounds of a side
// are 0, that side must be fully silent. The pan is used only for effects.
struct ToneCase {
    const char* what;
    Play play;
    float gain;  // effect gain or music volume
    float pan;
    int minLeft, maxLeft, minRight, maxRight;
};

class DiskAudio : public ::testing::TestWithParam<ToneCase> {};

// Half-scale tone: about 16383 at full gain; SDL_mixer scales linearly by volume / 128.
const ToneCase kToneCases[] = {
    {"effect at full gain", Play::Effect, 1.0f, 0.0f, 12000, 17000, 12000, 17000},
    {"effect at quarter gain", Play::Effect, 0.25f, 0.0f, 3000, 5000, 3000, 5000},
    {"effect panned hard left", Play::Effect, 1.0f, -1.0f, 12000, 17000, 0, 0},
    {"music at full volume", Play::Music, 1.0f, 0.0f, 12000, 17000, 12000, 17000},
    {"music at volume zero", Play::Music, 0.0f, 0.0f, 0, 0, 0, 0},
};

TEST_P(DiskAudio, GeneratedToneComesOutAtTheAskedLevel) {
    const ToneCase& c = GetParam();
    const fs::path tone = writeTone(0.3);
    const fs::path raw = tmpDir() / "out.raw";
    // Cases in one process share the folder, so the output of an earlier case must go before it
    // can be taken for this one's.
    fs::remove(raw);
    // The driver is chosen from the environment when the device opens, so both variables are set
    // before that.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);

    eng::sdl::SdlAudio audio;
    ASSERT_TRUE(audio.open());
    // Stops the test here if another driver was opened, since only the disk driver writes the file
    // that is measured below.
    ASSERT_EQ(audio.driverName(), "disk");
    EXPECT_FALSE(audio.isSilentFallback());
    if (c.play == Play::Effect) {
        const int id = audio.playEffect(tone.string(), "tone.wav", false, 1.0f, c.pan, c.gain);
        ASSERT_GT(id, 0);
        // Waits at most 200 * 10 ms = 2 s for a 0.3 s tone and leaves as soon as it has ended, so
        // a sound that hangs fails the test instead of blocking it.
        for (int i = 0; i < 200 && audio.isEffectPlaying(id); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(audio.isEffectPlaying(id)) << "a 0.3 s effect should have ended";
    } else {
        // Set before the music starts, because a few samples mixed at another volume would already
        // decide the peak.
        audio.setMusicVolume(c.gain);
        audio.playMusic(tone.string(), "tone.wav", false);
        EXPECT_TRUE(audio.isMusicPlaying());
        for (int i = 0; i < 200 && audio.isMusicPlaying(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(audio.isMusicPlaying()) << "music without loop should have ended";
    }
    // The device is closed before the file is read, so that no more samples are being written
    // while the peaks are taken.
    audio.close();
    unsetenv("SDL_AUDIODRIVER");

    // At quarter gain the mixer volume is 32 of 128, so a peak near 16383 / 4 = 4096 is expected,
    // well inside 3000 to 5000.
    const Peaks p = peaksOf(raw);
    EXPECT_GE(p.left, c.minLeft);
    EXPECT_LE(p.left, c.maxLeft);
    EXPECT_GE(p.right, c.minRight);
    EXPECT_LE(p.right, c.maxRight);
}

INSTANTIATE_TEST_SUITE_P(Tones, DiskAudio, ::testing::ValuesIn(kToneCases), [](const auto& param) {
    // Googletest accepts only letters, digits and underscores in these names, so "effect at full
    // gain" becomes "effect_at_full_gain". Labels in the table must still differ after this
    // replacement.
    std::string name = param.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(SdlAudio, MusicPausesAndResumesInPlaceAndEffectIdsStopOnlyTheirOwnEffect) {
    const fs::path tone = writeTone(2.0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    eng::sdl::SdlAudio audio;
    ASSERT_TRUE(audio.open());

    // Looped, so the music cannot run out between the checks; only the pause and stop calls change
    // the answer.
    audio.playMusic(tone.string(), "tone.wav", true);
    EXPECT_TRUE(audio.isMusicPlaying());
    audio.pauseMusic();
    // Paused music counts as not playing, whereas a paused effect further down still counts as
    // playing.
    EXPECT_FALSE(audio.isMusicPlaying());
    audio.resumeMusic();
    EXPECT_TRUE(audio.isMusicPlaying());
    audio.stopMusic();
    EXPECT_FALSE(audio.isMusicPlaying());

    // Two looping effects from the same file: neither ends by itself, and their ids must differ
    // although the sound is the same.
    const int a = audio.playEffect(tone.string(), "tone.wav", true, 1, 0, 1);
    const int b = audio.playEffect(tone.string(), "tone.wav", true, 1, 0, 1);
    ASSERT_GT(a, 0);
    ASSERT_NE(a, b);
    audio.stopEffect(a);
    EXPECT_FALSE(audio.isEffectPlaying(a));
    EXPECT_TRUE(audio.isEffectPlaying(b));
    audio.stopEffect(a);  // stale id: no effect on anything
    EXPECT_TRUE(audio.isEffectPlaying(b));
    audio.pauseAllEffects();
    EXPECT_TRUE(audio.isEffectPlaying(b)) << "a paused effect is still there to resume";
    audio.resumeAllEffects();
    audio.stopAllEffects();
    EXPECT_FALSE(audio.isEffectPlaying(b));
    audio.close();
    unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlAudio, WithoutAWorkingDriverItFallsBackToSilenceAndLogsOnce) {
    eng::log::Capture capture;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const fs::path tone = writeTone(0.1);
    {
        // The inner scope destroys the device before the lines are counted, so anything logged
        // while it shuts down is included in the count.
        eng::sdl::SdlAudio audio;
        ASSERT_TRUE(audio.open());
        EXPECT_TRUE(audio.isSilentFallback());
        EXPECT_EQ(audio.driverName(), "dummy");
        // The silent device still gives out effect ids and reports music as playing, so callers
        // need no separate path for it.
        EXPECT_GT(audio.playEffect(tone.string(), "tone.wav", false, 1, 0, 1), 0);
        audio.playMusic(tone.string(), "tone.wav", false);
        EXPECT_TRUE(audio.isMusicPlaying());
    }
    int lines = 0;
    for (const std::string& line : capture.lines())
        if (line.find("silent dummy driver") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
    unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlAudio, AFileTheMixerCannotDecodeIsLoggedOnceAndPlaysNothing) {
    const fs::path junk = tmpDir() / "junk.wav";
    std::ofstream(junk) << "not a sound";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    eng::log::Capture capture;
    eng::sdl::SdlAudio audio;
    ASSERT_TRUE(audio.open());
    // An id of 0 means that nothing was started. The same file is tried twice, yet both tries
    // together may add only one line to the log.
    EXPECT_EQ(audio.playEffect(junk.string(), "junk.wav", false, 1, 0, 1), 0);
    EXPECT_EQ(audio.playEffect(junk.string(), "junk.wav", false, 1, 0, 1), 0);
    audio.playMusic(junk.string(), "junk.wav", true);
    EXPECT_FALSE(audio.isMusicPlaying());
    int lines = 0;
    for (const std::string& line : capture.lines())
        if (line.find("cannot play junk.wav") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 2) << "once as an effect, once as music";
    audio.close();
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
