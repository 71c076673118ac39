// The desktop audio device: SDL2_mixer plays the background music on its music channel and
// each sound effect on a mixing channel of its own. Sounds are read by their asset name through
// the asset layer (`path` only tells files apart, as the effect cache's key). Where no sound card
// answers, it falls back to SDL's silent "dummy" driver (logged once) so that the game runs on
// regardless.
//
//     eng::sdl::SdlAudio audio;
//     audio.open();                              // false only if not even the dummy driver opens
//     eng::Audio::get().setDevice(&audio);
#pragma once

#include <memory>
#include <string>

#include "engine/Audio.h"

namespace eng::sdl {

class SdlAudio : public AudioDevice {
  public:
    SdlAudio();
    // Closes the device if still open.
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Starts SDL's audio subsystem and the mixer (44.1 kHz stereo). Every call before a
    // successful open does nothing.
    bool open();
    void close();
    bool isOpen() const;
    // True when the device ended up on the "dummy" driver because the real one failed.
    bool isSilentFallback() const;
    // The SDL audio driver in use ("" when closed).
    std::string driverName() const;

    void playMusic(const std::string& path, const std::string& name, bool loop) override;
    void stopMusic() override;
    void pauseMusic() override;
    void resumeMusic() override;
    // 0..1; kept for music started later.
    void setMusicVolume(float volume) override;
    bool isMusicPlaying() const override;
    // Pitch is not supported by the mixer and is ignored; pan -1 (left) .. 1 (right); gain 0..1.
    int playEffect(const std::string& path, const std::string& name, bool loop, float pitch,
                   float pan, float gain) override;
    void stopEffect(int id) override;
    void stopAllEffects() override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    // Whether the effect with this id is still playing (paused counts as playing).
    bool isEffectPlaying(int id) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace eng::sdl
