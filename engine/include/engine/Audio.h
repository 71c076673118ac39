// Background music (one channel) and sound effects. The game talks to the Audio facade; a
// backend device does the playing (SDL2_mixer on desktop, a recorder headless). A file that
// is missing is logged once and the call does nothing else.
//
//     eng::Audio::get().playBackgroundMusic("Mantra.mp3", true);
//     int id = eng::Audio::get().playEffect("buttons.mp3");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/Time.h"

namespace eng {

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    // `path` is the resolved file; `name` the asset name the game asked for.
    virtual void playMusic(const std::string& path, const std::string& name, bool loop) = 0;
    virtual void stopMusic() = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void setMusicVolume(float volume) = 0;
    virtual bool isMusicPlaying() const = 0;
    virtual int playEffect(const std::string& path, const std::string& name, bool loop, float pitch,
                           float pan, float gain) = 0;
    virtual void stopEffect(int id) = 0;
    virtual void stopAllEffects() = 0;
    virtual void pauseAllEffects() = 0;
    virtual void resumeAllEffects() = 0;
    // Game time passing (the headless device moves its simulated play positions).
    virtual void advance(Micros dt) { (void)dt; }
};

class Audio {
  public:
    static Audio& get();
    // The device in use; without one every call is silent. Not owned.
    void setDevice(AudioDevice* device) { device_ = device; }
    AudioDevice* device() const { return device_; }

    void playBackgroundMusic(std::string_view file, bool loop = false);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void setBackgroundMusicVolume(float volume);
    bool isBackgroundMusicPlaying() const;
    // Returns the effect's id, or 0 when nothing plays.
    int playEffect(std::string_view file, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                   float gain = 1.0f);
    void stopEffect(int id);
    void stopAllEffects();
    void pauseAllEffects();
    void resumeAllEffects();
    void advance(Micros dt);

  private:
    // The file of `name` (resolved once per asset root), with the name as the device is given
    // it; null when missing. A sound played again (a bite on every move) costs no look-up on
    // disk and no allocation.
    const std::pair<const std::string, std::string>* fileOf(std::string_view name);

    AudioDevice* device_ = nullptr;
    std::map<std::string, std::string, std::less<>> files_;  // name -> resolved path
    std::string filesRoot_;                                  // the root they were resolved in
};

}  // namespace eng
