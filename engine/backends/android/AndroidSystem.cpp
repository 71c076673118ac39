#include "android/AndroidSystem.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/KeyValueStore.h"

#ifdef __ANDROID__
#include <SDL.h>
#include <android/log.h>
#endif

namespace eng::android {

std::filesystem::path filesFolder() {
#ifdef __ANDROID__
    const char* folder = SDL_AndroidGetInternalStoragePath();
    if (!folder) log::error("android", "no files folder: %s", SDL_GetError());
    return folder ? std::filesystem::path(folder) : std::filesystem::path();
#else
    const char* folder = std::getenv("VEL_ANDROID_FILES_DIR");
    // An unset variable and an empty one both fall back to the working folder.
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path(".");
#endif
}

void systemLog(log::Level level, std::string_view tag, std::string_view text) {
#ifdef __ANDROID__
    // One row per engine level, in the order of log::Level.
    constexpr int kPriority[] = {
        ANDROID_LOG_DEBUG,  // Debug
        ANDROID_LOG_INFO,   // Info
        ANDROID_LOG_WARN,   // Warn
        ANDROID_LOG_ERROR,  // Error
    };
    // A string_view need not end in a zero byte, so the tag is copied and the text is bounded by
    // its length.
    __android_log_print(kPriority[int(level)], std::string(tag).c_str(), "%.*s", int(text.size()),
                        text.data());
#else
    constexpr const char* kLetter[] = {"D", "I", "W", "E"};
    std::fprintf(stderr, "%s/%.*s: %.*s\n", kLetter[int(level)], int(tag.size()), tag.data(),
                 int(text.size()), text.data());
#endif
}

JNIEnv* jniEnv() {
#ifdef __ANDROID__
    return static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
#else
    return nullptr;
#endif
}

bool openStore(std::string_view fileName) {
    KeyValueStore& store = KeyValueStore::get();
    if (!store.path().empty()) return true;  // every call but the first: no lock, no disk
    static std::mutex opening;  // the game's thread and the UI thread may both come first
    std::lock_guard lock(opening);
    if (!store.path().empty()) return true;
    const std::filesystem::path folder = filesFolder();
    if (folder.empty()) return false;
    return store.open(folder / fileName);
}

}  // namespace eng::android
