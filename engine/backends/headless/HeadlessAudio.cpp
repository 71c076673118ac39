/*
 * Models playback as plain state: one music slot, a list of looping effects, start counts per name
 * and a call log. Starting, stopping, pausing and resuming change that state and append to the
 * log, while advance moves the music position on silently. The counts and the log keep growing
 * until clear.
 */
#include "HeadlessAudio.h"

#include <algorithm>

namespace eng {

void HeadlessAudio::playMusic(const std::string&, const std::string& name, bool loop) {
    // Replaces the whole slot, so even the same track restarts at 0 and unpaused; only the volume
    // carries over.
    music_ = {name, loop, false, 0, music_.volume};
    ++musicStarts_[name];
    calls_.push_back("playMusic " + name);
}

void HeadlessAudio::stopMusic() {
    music_.name.clear();
    music_.paused = false;
    music_.position = 0;
    calls_.push_back("stopMusic");
}

void HeadlessAudio::pauseMusic() {
    if (!music_.name.empty()) music_.paused = true;
    calls_.push_back("pauseMusic");
}

void HeadlessAudio::resumeMusic() {
    music_.paused = false;
    calls_.push_back("resumeMusic");
}

int HeadlessAudio::playEffect(const std::string&, const std::string& name, bool loop, float pitch,
                              float pan, float gain) {
    // Short effects use up an id too, so ids stay unique until clear.
    const int id = nextId_++;
    ++effectStarts_[name];
    calls_.push_back("playEffect " + name);
    // Only looping effects outlive the frame in this model; short ones are "done" at once.
    if (loop) live_.push_back({id, name, loop, pitch, pan, gain});
    return id;
}

void HeadlessAudio::stopEffect(int id) {
    // The id of a short or already stopped effect matches nothing, but the call is still logged.
    std::erase_if(live_, [id](const Effect& e) { return e.id == id; });
    calls_.push_back("stopEffect");
}

void HeadlessAudio::stopAllEffects() {
    live_.clear();
    calls_.push_back("stopAllEffects");
}

void HeadlessAudio::pauseAllEffects() {
    for (Effect& e : live_) e.paused = true;
    calls_.push_back("pauseAllEffects");
}

void HeadlessAudio::resumeAllEffects() {
    for (Effect& e : live_) e.paused = false;
    calls_.push_back("resumeAllEffects");
}

void HeadlessAudio::advance(Micros dt) {
    // Never wraps, even for a looping track.
    if (!music_.name.empty() && !music_.paused) music_.position += dt;
}

int HeadlessAudio::effectStarts(const std::string& name) const {
    auto it = effectStarts_.find(name);
    return it == effectStarts_.end() ? 0 : it->second;
}

int HeadlessAudio::musicStarts(const std::string& name) const {
    auto it = musicStarts_.find(name);
    return it == musicStarts_.end() ? 0 : it->second;
}

// Also resets the music volume to 1 and the next effect id to 1.
void HeadlessAudio::clear() {
    *this = HeadlessAudio();
}

}  // namespace eng
