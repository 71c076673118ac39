// The page's sound: SDL2_mixer's device (eng::sdl::SdlAudio) with the songs fetched when first
// played. A song that is not there yet is asked of the page and starts when it arrives, if it is
// still the one asked for (stopped or replaced meanwhile, it does not); until then it counts as
// playing, paused and resumed as one that plays. Effects are in the first download; a song played
// as an effect, or music that is in the first download, is a fault of the site's song list and is
// logged as an error.
//
//     WebAudio audio(*eng::Audio::get().device(), source, [](const std::string& name) { ... });
//     eng::Audio::get().setDevice(&audio);
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "WebAssets.h"
#include "engine/Audio.h"

class WebAudio : public eng::AudioDevice {
  public:
    using Fetch = std::function<void(const std::string& name)>;
    // `inner` plays; `fetch` asks the page for a song (once per song until it lands or fails).
    WebAudio(eng::AudioDevice& inner, const WebAssetSource& source, Fetch fetch);

    // The page could not fetch the song: a later play asks again.
    void songFailed(const std::string& name);

    void playMusic(const std::string& path, const std::string& name, bool loop) override;
    void stopMusic() override;
    void pauseMusic() override;
    void resumeMusic() override;
    void setMusicVolume(float volume) override { inner_.setMusicVolume(volume); }
    bool isMusicPlaying() const override;
    int playEffect(const std::string& path, const std::string& name, bool loop, float pitch,
                   float pan, float gain) override;
    void stopEffect(int id) override { inner_.stopEffect(id); }
    void stopAllEffects() override { inner_.stopAllEffects(); }
    void pauseAllEffects() override { inner_.pauseAllEffects(); }
    void resumeAllEffects() override { inner_.resumeAllEffects(); }
    // Starts the song asked for once it has arrived.
    void advance(eng::Micros dt) override;

    // The song asked for and not there yet ("" when none).
    std::string waitingFor() const { return wanted_ ? wanted_->name : std::string(); }

  private:
    struct Wanted {
        std::string path, name;
        bool loop = false;
        bool paused = false;
    };
    void ask(const std::string& name);

    eng::AudioDevice& inner_;
    const WebAssetSource& source_;
    Fetch fetch_;
    std::optional<Wanted> wanted_;
    std::set<std::string> asked_;   // songs whose fetch is on its way
    std::set<std::string> logged_;  // faults logged once
};
