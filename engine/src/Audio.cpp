/*
 * Plays music and effects by asset name through an audio device that may be absent. The play calls
 * turn the name into a file path with a remembered lookup and hand both to the device; the other
 * calls go straight to it. Without a device, calls do nothing and queries return false or 0.
 */
#include "engine/Audio.h"

#include <algorithm>

#include "engine/Assets.h"
#include "engine/Context.h"

namespace eng {

Audio& Audio::get() {
    // A context restart builds a new Audio, so fetch it anew instead of keeping the reference.
    return Context::get().audio();
}

const std::pair<const std::string, std::string>* Audio::fileOf(std::string_view name) {
    // Whether and where a name is found depends on the root: resolve again under a new one.
    if (assets::root().native() != filesRoot_) {
        files_.clear();
        filesRoot_ = assets::root().native();
    }
    // The result points into files_, so it holds only until a later call finds a changed root and
    // clears the map.
    if (auto it = files_.find(name); it != files_.end()) return &*it;
    auto path = assets::resolve(name);
    if (!path) {
        assets::reportMissing(name);  // not remembered: a file that appears later is found
        return nullptr;
    }
    return &*files_.emplace(std::string(name), path->string()).first;
}

void Audio::playBackgroundMusic(std::string_view file, bool loop) {
    // Tested before the lookup, so without a device no name is resolved or reported missing.
    if (!device_) return;
    if (const auto* f = fileOf(file)) device_->playMusic(f->second, f->first, loop);
}
void Audio::stopBackgroundMusic() {
    if (device_) device_->stopMusic();
}
void Audio::pauseBackgroundMusic() {
    if (device_) device_->pauseMusic();
}
void Audio::resumeBackgroundMusic() {
    if (device_) device_->resumeMusic();
}
void Audio::setBackgroundMusicVolume(float volume) {
    // 1.5 is passed on as 1 and -0.2 as 0.
    if (device_) device_->setMusicVolume(std::clamp(volume, 0.0f, 1.0f));
}
bool Audio::isBackgroundMusicPlaying() const {
    return device_ && device_->isMusicPlaying();
}

int Audio::playEffect(std::string_view file, bool loop, float pitch, float pan, float gain) {
    if (!device_) return 0;
    const auto* f = fileOf(file);
    // A missing file gives 0 without reaching the device.
    return f ? device_->playEffect(f->second, f->first, loop, pitch, pan, gain) : 0;
}
void Audio::stopEffect(int id) {
    if (device_) device_->stopEffect(id);
}
void Audio::stopAllEffects() {
    if (device_) device_->stopAllEffects();
}
void Audio::pauseAllEffects() {
    if (device_) device_->pauseAllEffects();
}
void Audio::resumeAllEffects() {
    if (device_) device_->resumeAllEffects();
}
void Audio::advance(Micros dt) {
    if (device_) device_->advance(dt);
}

}  // namespace eng
