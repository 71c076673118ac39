/*
 * Plays one streamed music track and many overlapping sound effects through SDL_mixer. open() must
 * succeed before anything sounds; until then the playing calls do nothing, though a music volume
 * set early is kept and applied on opening. Effects are decoded once, cached and played on a free
 * mixer channel, and the caller gets an id that later calls map back to the channel. Music is kept
 * as encoded bytes that the mixer reads during playback, so those bytes live exactly as long as
 * the track.
 */
#include "sdl/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/Assets.h"
#include "engine/Log.h"

namespace eng::sdl {
namespace {

constexpr int kFrequency = 44100;
constexpr int kChunkSize = 1024;
constexpr int kFirstChannels = 16;
constexpr int kMaxChannels = 128;

// SDL_mixer volumes run 0..MIX_MAX_VOLUME.
int mixVolume(float v) {
    if (!(v > 0)) return 0;  // NaN too
    // Rounded to the nearest step, with anything above 1 treated as full: 0.5 gives 64 when
    // MIX_MAX_VOLUME is 128.
    return int(std::lround(std::min(v, 1.0f) * MIX_MAX_VOLUME));
}

}  // namespace

// Owns every mixer object. The chunks and the music must be freed while the mixer is still open,
// which is why close() empties this before Mix_CloseAudio.
struct SdlAudio::Impl {
    bool open = false;
    bool fallback = false;
    Mix_Music* music = nullptr;
    SDL_RWops* musicFile = nullptr;         // streamed by `music`: closed after it
    std::vector<unsigned char> musicBytes;  // what `musicFile` reads: kept while it plays
    float musicVolume = 1.0f;
    std::unordered_map<std::string, Mix_Chunk*> chunks;  // by resolved path, kept until close
    // An id stays here after its effect ends, so an entry counts only while Mix_Playing says the
    // channel is busy.
    std::vector<int> channelEffect;                      // channel -> id of its latest effect
    int nextId = 1;
    std::set<std::string> logged;

    bool firstTime(std::string key) { return logged.insert(std::move(key)).second; }

    // Sounds are read whole through the asset layer (a file, a package, a virtual file system)
    // and decoded from memory. The mixer's own loading leaks its stream when decoding fails, so
    // the streams are opened here and always closed here. An unreadable file is reported by the
    // asset layer; the caller logs that it does not play.
    static Mix_Chunk* loadChunk(const std::string& name) {
        const std::optional<std::vector<unsigned char>> bytes = assets::readFile(name);
        if (!bytes) return nullptr;
        SDL_RWops* stream = SDL_RWFromConstMem(bytes->data(), int(bytes->size()));
        if (!stream) return nullptr;
        Mix_Chunk* chunk = Mix_LoadWAV_RW(stream, 0);  // decoded whole: the bytes may go
        SDL_RWclose(stream);
        return chunk;
    }

    // Drops the previous track first, because musicBytes is about to be replaced and a live stream
    // would still point into it. On failure nothing stays half loaded: music, stream and bytes are
    // all released.
    bool loadMusic(const std::string& name) {
        freeMusic();
        std::optional<std::vector<unsigned char>> bytes = assets::readFile(name);
        if (!bytes) return false;
        musicBytes = std::move(*bytes);
        musicFile = SDL_RWFromConstMem(musicBytes.data(), int(musicBytes.size()));
        if (!musicFile) {
            freeMusic();
            return false;
        }
        music = Mix_LoadMUS_RW(musicFile, 0);  // streams from the bytes while it plays
        if (!music) freeMusic();
        return music != nullptr;
    }

    void freeMusic() {
        // The order matters: the music reads from the stream and the stream reads from musicBytes,
        // so each goes before what it depends on. Clearing the fields makes a second call
        // harmless.
        if (music) Mix_FreeMusic(music);
        if (musicFile) SDL_RWclose(musicFile);
        music = nullptr;
        musicFile = nullptr;
        musicBytes = {};
    }

    // Leaves the audio subsystem as it found it on failure, so open() can call it again with
    // another driver.
    bool start() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, kChunkSize) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    }

    // A channel that plays nothing (paused ones count as busy), growing the pool when needed.
    int freeChannel() {
        // An argument of -1 changes nothing and only reports the current number of channels.
        const int count = Mix_AllocateChannels(-1);
        for (int ch = 0; ch < count; ++ch)
            if (!Mix_Playing(ch)) return ch;
        if (count >= kMaxChannels) return -1;
        // Doubles the pool up to the limit: 16, 32, 64, 128. With all 128 busy the caller gets -1
        // instead.
        const int grown = std::min(kMaxChannels, std::max(count * 2, kFirstChannels));
        Mix_AllocateChannels(grown);
        channelEffect.resize(size_t(grown), 0);
        // Channels are numbered from 0, so the old count is the index of the first new one, which
        // is idle.
        return count;
    }

    // Finds the channel still playing this effect, or -1 if it has ended or its channel was taken
    // over by a newer one, whose id replaced it.
    int channelOf(int id) const {
        if (id <= 0) return -1;
        for (size_t ch = 0; ch < channelEffect.size(); ++ch)
            if (channelEffect[ch] == id && Mix_Playing(int(ch))) return int(ch);
        return -1;
    }
};

SdlAudio::SdlAudio() : impl_(std::make_unique<Impl>()) {}

SdlAudio::~SdlAudio() {
    close();
}

bool SdlAudio::open() {
    Impl& s = *impl_;
    if (s.open) return true;
    s.fallback = false;
    if (!s.start()) {
        log::warn("audio", "no sound device (%s): using SDL's silent dummy driver", SDL_GetError());
        // Override priority makes the hint win even over an SDL_AUDIODRIVER environment variable.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        const bool started = s.start();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // a later open tries the real device again
        if (!started) {
            log::error("audio", "even the dummy audio driver failed: %s", SDL_GetError());
            return false;
        }
        s.fallback = true;
    }
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);  // decoders load on first use if this fails
    Mix_AllocateChannels(kFirstChannels);
    s.channelEffect.assign(kFirstChannels, 0);
    Mix_VolumeMusic(mixVolume(s.musicVolume));
    s.open = true;
    return true;
}

void SdlAudio::close() {
    Impl& s = *impl_;
    if (!s.open) return;
    // Playback is halted before its data is freed, and the device is closed only after the chunks
    // and music are gone.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    s.freeMusic();
    for (auto& [path, chunk] : s.chunks) {
        (void)path;
        Mix_FreeChunk(chunk);
    }
    s.chunks.clear();
    s.channelEffect.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.open = false;
}

bool SdlAudio::isOpen() const {
    return impl_->open;
}
bool SdlAudio::isSilentFallback() const {
    return impl_->open && impl_->fallback;
}

std::string SdlAudio::driverName() const {
    const char* name = impl_->open ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

void SdlAudio::playMusic(const std::string& path, const std::string& name, bool loop) {
    Impl& s = *impl_;
    if (!s.open) return;
    // Also runs when the new track turns out to be unplayable, so a failed call leaves silence
    // rather than the old music.
    stopMusic();
    if (!s.loadMusic(name)) {
        if (s.firstTime("music " + path))
            log::error("audio", "cannot play %s: %s", name.c_str(), Mix_GetError());
        return;
    }
    Mix_VolumeMusic(mixVolume(s.musicVolume));
    if (Mix_PlayMusic(s.music, loop ? -1 : 1) != 0) {
        if (s.firstTime("music " + path))
            log::error("audio", "cannot play %s: %s", name.c_str(), Mix_GetError());
        s.freeMusic();
    }
}

void SdlAudio::stopMusic() {
    Impl& s = *impl_;
    if (!s.open) return;
    Mix_HaltMusic();
    s.freeMusic();
}

void SdlAudio::pauseMusic() {
    if (impl_->open) Mix_PauseMusic();
}

void SdlAudio::resumeMusic() {
    if (impl_->open) Mix_ResumeMusic();
}

void SdlAudio::setMusicVolume(float volume) {
    // The value is stored even while closed, and open() applies it. NaN and infinities count as
    // silence.
    impl_->musicVolume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    if (impl_->open) Mix_VolumeMusic(mixVolume(impl_->musicVolume));
}

bool SdlAudio::isMusicPlaying() const {
    // Paused music is reported as not playing, unlike a paused effect in isEffectPlaying().
    return impl_->open && impl_->music && Mix_PlayingMusic() && !Mix_PausedMusic();
}

int SdlAudio::playEffect(const std::string& path, const std::string& name, bool loop, float pitch,
                         float pan, float gain) {
    (void)pitch;
    Impl& s = *impl_;
    if (!s.open) return 0;
    // The lookup inserts a null entry for a new path, and the reference fills it in place. A
    // failed load erases it again, so the next call retries and the cache holds no nulls for
    // close() to free.
    Mix_Chunk*& chunk = s.chunks[path];
    if (!chunk) chunk = Impl::loadChunk(name);
    if (!chunk) {
        s.chunks.erase(path);
        if (s.firstTime("effect " + path))
            log::error("audio", "cannot play %s: %s", name.c_str(), Mix_GetError());
        return 0;
    }
    const int channel = s.freeChannel();
    if (channel < 0) {
        if (s.firstTime("channels"))
            log::warn("audio", "all %d effect channels busy: %s not played", kMaxChannels,
                      name.c_str());
        return 0;
    }
    // Volume and panning stay on a channel: set them for every effect before it starts.
    Mix_Volume(channel, mixVolume(gain));
    // Panning only lowers the opposite side: 0 gives 255 and 255, 0.5 gives 128 left and 255
    // right, and -1 gives 255 left and 0 right.
    const float p = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    Mix_SetPanning(channel, uint8_t(std::lround(255 * std::min(1.0f, 1 - p))),
                   uint8_t(std::lround(255 * std::min(1.0f, 1 + p))));
    // The last argument counts repeats after the first pass: 0 plays once, -1 loops until halted.
    if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
        if (s.firstTime("effect " + path))
            log::error("audio", "cannot play %s: %s", name.c_str(), Mix_GetError());
        return 0;
    }
    // Ids start at 1, leaving 0 to mean that nothing was played.
    const int id = s.nextId++;
    s.channelEffect[size_t(channel)] = id;
    return id;
}

void SdlAudio::stopEffect(int id) {
    if (!impl_->open) return;
    // An id whose effect has ended matches no channel, so a late stop cannot cut off the sound
    // that reused it.
    if (const int ch = impl_->channelOf(id); ch >= 0) Mix_HaltChannel(ch);
}

void SdlAudio::stopAllEffects() {
    if (impl_->open) Mix_HaltChannel(-1);
}

void SdlAudio::pauseAllEffects() {
    if (impl_->open) Mix_Pause(-1);
}

void SdlAudio::resumeAllEffects() {
    if (impl_->open) Mix_Resume(-1);
}

bool SdlAudio::isEffectPlaying(int id) const {
    // True for a paused effect as well, since the mixer counts its channel as busy.
    return impl_->open && impl_->channelOf(id) >= 0;
}

}  // namespace eng::sdl
