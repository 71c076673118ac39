// The audio facade over the headless device: music keeps its simulated position through pause
// and resume, effects get ids and pause, resume and stop together, missing files are logged
// once and do nothing else, and without a device every call is silent.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "headless/HeadlessAudio.h"

namespace {

// Puts a headless device behind the shared audio facade and points the asset root at a folder with
// three small fake music files, so that tests can give orders through eng::Audio and read the
// outcome from the device. Simulated time passes only through step(). The previous device and root
// are saved in SetUp and restored in TearDown; the facade is given the device's address, so it has
// to let go before the fixture is destroyed.
class AudioTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        oldRoot_ = eng::assets::root();
        const auto dir = enginetest::freshTempDir();
        for (const char* name : {"Mantra.mp3", "bell (1).mp3", "water drop.mp3"})
            std::ofstream(dir / name) << "not really an mp3";
        eng::assets::setRoot(dir);
        oldDevice_ = eng::Audio::get().device();
        eng::Audio::get().setDevice(&device);
    }
    void TearDown() override {
        eng::Audio::get().setDevice(oldDevice_);
        eng::assets::setRoot(oldRoot_);
        EngineTest::TearDown();
    }
    eng::HeadlessAudio device;

  private:
    std::filesystem::path oldRoot_;
    eng::AudioDevice* oldDevice_ = nullptr;
};

TEST_F(AudioTest, MusicPauseAndResumeKeepThePlayPosition) {
    eng::Audio& audio = eng::Audio::get();
    audio.playBackgroundMusic("Mantra.mp3", true);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    EXPECT_TRUE(device.music().loop);
    // 30 frames of 1/60 s are half a second, and positions count in microseconds: 500000.
    step(30);
    EXPECT_EQ(device.music().position, 500000);
    audio.pauseBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    step(90);
    EXPECT_EQ(device.music().position, 500000) << "time does not pass while paused";
    audio.resumeBackgroundMusic();
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    // Another half second is added to the kept 500000. Had the 90 paused frames counted, the
    // position would be 2500000.
    step(30);
    EXPECT_EQ(device.music().position, 1000000) << "resumed from where it was";

    audio.playBackgroundMusic("Mantra.mp3", false);  // playing again starts over
    EXPECT_EQ(device.music().position, 0);
    // Only the two play calls count as starts; the resume in between does not.
    EXPECT_EQ(device.musicStarts("Mantra.mp3"), 2);
    audio.stopBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.resumeBackgroundMusic();  // nothing to resume
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());

    // Volume is clamped to 0..1: 2 becomes 1 and -1 becomes 0.
    audio.setBackgroundMusicVolume(2);
    EXPECT_EQ(device.music().volume, 1.0f);
    audio.setBackgroundMusicVolume(-1);
    EXPECT_EQ(device.music().volume, 0.0f);
}

TEST_F(AudioTest, EffectsGetTheirOwnIdsAndPauseResumeAndStopTogether) {
    eng::Audio& audio = eng::Audio::get();
    // This one does not loop, so it is missing from the live list checked below although it has an
    // id of its own.
    const int once = audio.playEffect("bell (1).mp3");
    const int loopA = audio.playEffect("water drop.mp3", true);
    const int loopB = audio.playEffect("bell (1).mp3", true, 1.5f, -0.5f, 0.25f);
    // 0 is the answer when nothing could be played, so a real id has to be above it.
    EXPECT_GT(once, 0);
    EXPECT_NE(once, loopA);
    EXPECT_NE(loopA, loopB);
    EXPECT_NE(once, loopB);
    // Counts starts and not what still sounds: the single play and the looping one both used this
    // file.
    EXPECT_EQ(device.effectStarts("bell (1).mp3"), 2);
    // ASSERT stops the test here if the size is wrong, as the next lines index into the list. It
    // is in starting order, so entry 1 is loopB.
    ASSERT_EQ(device.liveEffects().size(), 2u) << "the looping ones";
    EXPECT_EQ(device.liveEffects()[1].pitch, 1.5f);
    EXPECT_EQ(device.liveEffects()[1].gain, 0.25f);

    audio.pauseAllEffects();
    for (const auto& e : device.liveEffects()) EXPECT_TRUE(e.paused) << e.id;
    audio.resumeAllEffects();
    for (const auto& e : device.liveEffects()) EXPECT_FALSE(e.paused) << e.id;

    audio.stopEffect(loopA);
    ASSERT_EQ(device.liveEffects().size(), 1u);
    // Stopping by id leaves the other loop alone, even though both were started through the same
    // facade.
    EXPECT_EQ(device.liveEffects()[0].id, loopB);
    audio.stopEffect(loopA);  // already stopped: nothing happens
    audio.stopAllEffects();
    EXPECT_TRUE(device.liveEffects().empty());
}

TEST_F(AudioTest, MissingFileIsLoggedOnceAndDoesNothingElse) {
    struct Case {
        const char* what;
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // they fetch the facade themselves.
        void (*play)(const char*);
    };
    const Case cases[] = {
        {"music", "no such music.mp3",
         [](const char* n) { eng::Audio::get().playBackgroundMusic(n, true); }},
        {"effect", "no such effect.mp3",
         [](const char* n) { EXPECT_EQ(eng::Audio::get().playEffect(n), 0); }},
        {"outside the root", "../Mantra.mp3",
         [](const char* n) { EXPECT_EQ(eng::Audio::get().playEffect(n), 0); }},
    };
    for (const Case& c : cases) {
        eng::log::Capture capture;
        // Only the growth in calls is checked, so anything the device heard in earlier cases does
        // not matter.
        const size_t callsBefore = device.calls().size();
        // Three tries must give a single log line. The capture is new for each case, so lines from
        // one case cannot be counted in another.
        for (int i = 0; i < 3; ++i) c.play(c.name);
        int lines = 0;
        for (const std::string& line : capture.lines())
            if (line.find(c.name) != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1) << c.what;
        EXPECT_EQ(device.calls().size(), callsBefore) << c.what << ": the device heard nothing";
        EXPECT_FALSE(eng::Audio::get().isBackgroundMusicPlaying()) << c.what;
    }
}

TEST_F(AudioTest, WithoutADeviceEveryCallIsSilent) {
    eng::Audio& audio = eng::Audio::get();
    // The files named below exist, so the silence comes from the missing device and not from a
    // failed look-up.
    audio.setDevice(nullptr);
    audio.playBackgroundMusic("Mantra.mp3");
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    EXPECT_EQ(audio.playEffect("bell (1).mp3"), 0);
    audio.pauseAllEffects();
    audio.stopAllEffects();
    // A frame has to pass without a device too, not just the direct calls.
    step();
    // The fixture's device is still alive but detached, so an empty call list shows that none of
    // the calls reached it by way of an old pointer.
    EXPECT_TRUE(device.calls().empty());
}

}  // namespace
