/*
 * Wraps another audio device and holds back music whose file has not arrived. playMusic either
 * passes the song on or parks it in wanted_ and has it fetched; each advance checks the source and
 * starts the parked song once it is there. At most one song is parked, and a new playMusic or
 * stopMusic drops it. The inner device and the source are held by reference and must outlive this
 * object.
 */
#include "WebAudio.h"

#include <utility>

#include "engine/Log.h"

namespace {
constexpr const char* kTag = "web";
}

WebAudio::WebAudio(eng::AudioDevice& inner, const WebAssetSource& source, Fetch fetch)
    : inner_(inner), source_(source), fetch_(std::move(fetch)) {}

void WebAudio::ask(const std::string& name) {
    // The name goes in before fetch_ runs, so a fetch that fails at once can still take it out
    // through songFailed.
    if (!asked_.insert(name).second) return;
    eng::log::info(kTag, "song %s: fetching it, it starts when it arrives", name.c_str());
    fetch_(name);
}

void WebAudio::songFailed(const std::string& name) {
    asked_.erase(name);
}

void WebAudio::playMusic(const std::string& path, const std::string& name, bool loop) {
    wanted_.reset();
    if (!source_.isSong(name)) {
        if (logged_.insert(name).second)
            eng::log::error(kTag,
                            "%s is played as music but is part of the first download: add it to "
                            "the site's song list (platform/web/songs.txt)",
                            name.c_str());
    } else if (!source_.arrived(name)) {
        // Silences the previous song, which could otherwise play on while the new one is fetched.
        inner_.stopMusic();
        wanted_ = Wanted{path, name, loop, false};
        ask(name);
        return;
    }
    inner_.playMusic(path, name, loop);
}

void WebAudio::stopMusic() {
    wanted_.reset();
    inner_.stopMusic();
}

void WebAudio::pauseMusic() {
    if (wanted_) wanted_->paused = true;
    inner_.pauseMusic();
}

void WebAudio::resumeMusic() {
    if (wanted_) wanted_->paused = false;
    inner_.resumeMusic();
}

bool WebAudio::isMusicPlaying() const {
    return wanted_ ? !wanted_->paused : inner_.isMusicPlaying();
}

int WebAudio::playEffect(const std::string& path, const std::string& name, bool loop, float pitch,
                         float pan, float gain) {
    if (source_.isSong(name)) {
        if (logged_.insert(name).second)
            eng::log::error(kTag,
                            "%s is played as an effect but is a song, left out of the first "
                            "download: take it off the site's song list (platform/web/songs.txt)",
                            name.c_str());
        if (!source_.arrived(name)) {
            ask(name);
            // Nothing is parked for an effect: once the song has arrived, it sounds only if played
            // again.
            return 0;
        }
    }
    return inner_.playEffect(path, name, loop, pitch, pan, gain);
}

void WebAudio::advance(eng::Micros dt) {
    inner_.advance(dt);
    if (!wanted_ || !source_.arrived(wanted_->name)) return;
    const Wanted song = std::move(*wanted_);
    wanted_.reset();
    eng::log::info(kTag, "song %s arrived: playing it", song.name.c_str());
    inner_.playMusic(song.path, song.name, song.loop);
    // A pause made during the wait reached the inner device before this song began, so it is
    // repeated here.
    if (song.paused) inner_.pauseMusic();
}
