// The headless audio device: plays nothing, records every call and keeps a simulated play
// position for the music, so tests can check what was started and that a paused track resumes
// where it stopped.
//
//     eng::HeadlessAudio audio;  eng::Audio::get().setDevice(&audio);
//     EXPECT_EQ(audio.effectStarts("buttons.mp3"), 1);
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/Audio.h"

namespace eng {

class HeadlessAudio : public AudioDevice {
  public:
    struct Music {
        std::string name;  // "" when none
        bool loop = false;
        bool paused = false;
        Micros position = 0;
        float volume = 1.0f;
    };
    struct Effect {
        int id;
        std::string name;
        bool loop;
        float pitch, pan, gain;
        bool paused = false;
    };

    void playMusic(const std::string& path, const std::string& name, bool loop) override;
    void stopMusic() override;
    void pauseMusic() override;
    void resumeMusic() override;
    void setMusicVolume(float volume) override { music_.volume = volume; }
    bool isMusicPlaying() const override { return !music_.name.empty() && !music_.paused; }
    int playEffect(const std::string& path, const std::string& name, bool loop, float pitch,
                   float pan, float gain) override;
    void stopEffect(int id) override;
    void stopAllEffects() override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    void advance(Micros dt) override;

    const Music& music() const { return music_; }
    // Effects still playing (looping ones, or paused ones).
    const std::vector<Effect>& liveEffects() const { return live_; }
    int effectStarts(const std::string& name) const;
    int musicStarts(const std::string& name) const;
    // Every call in order, e.g. "playEffect buttons.mp3", "pauseMusic".
    const std::vector<std::string>& calls() const { return calls_; }
    void clear();

  private:
    Music music_;
    std::vector<Effect> live_;
    std::map<std::string, int> effectStarts_, musicStarts_;
    std::vector<std::string> calls_;
    int nextId_ = 1;
};

}  // namespace eng
