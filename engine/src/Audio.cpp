#include "engine/Audio.h"

#include <algorithm>
#include <optional>

#include "engine/Assets.h"

namespace eng {

Audio& Audio::get() {
    static Audio audio;
    return audio;
}

namespace {
std::optional<std::string> pathOf(std::string_view file) {
    auto path = assets::resolve(file);
    if (!path) {
        assets::reportMissing(file);
        return std::nullopt;
    }
    return path->string();
}
}  // namespace

void Audio::playBackgroundMusic(std::string_view file, bool loop) {
    if (!device_) return;
    if (auto path = pathOf(file)) device_->playMusic(*path, std::string(file), loop);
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
    if (device_) device_->setMusicVolume(std::clamp(volume, 0.0f, 1.0f));
}
bool Audio::isBackgroundMusicPlaying() const { return device_ && device_->isMusicPlaying(); }

int Audio::playEffect(std::string_view file, bool loop, float pitch, float pan, float gain) {
    if (!device_) return 0;
    auto path = pathOf(file);
    return path ? device_->playEffect(*path, std::string(file), loop, pitch, pan, gain) : 0;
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
