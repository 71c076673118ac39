// What only Android needs on top of the shared SDL backend: the app's private files folder (where
// the store lives), the system log (logcat) for the engine's lines, and the JNI environment of
// the calling thread. Each function wraps one call of SDL's Android layer or of the NDK; built
// off the device (the host build of platform/android, the JNI tests) each has a stand-in.
//
//     eng::log::setSink(eng::android::systemLog);
//     eng::android::openStore("store.json");        // <files folder>/store.json, once
//     JNIEnv* env = eng::android::jniEnv();
#pragma once

#include <jni.h>

#include <filesystem>
#include <string_view>

#include "engine/Log.h"

namespace eng::android {

// The app's private files folder (Context.getFilesDir()): SDL_AndroidGetInternalStoragePath().
// Off the device: $VEL_ANDROID_FILES_DIR, else the working folder. Empty when SDL cannot tell.
std::filesystem::path filesFolder();

// One line to logcat under the line's own tag and level: __android_log_print(). Off the device:
// stderr, as the desktop writes it ("D/tag: text").
void systemLog(log::Level level, std::string_view tag, std::string_view text);

// The calling thread's JNIEnv, attaching the thread when it is not attached yet:
// SDL_AndroidGetJNIEnv(). Off the device: null (the caller asks its own VM).
JNIEnv* jniEnv();

// Opens the store file `fileName` (the application's choice) in filesFolder() unless a store
// file is open already. Both
// the game's entry and the host's first key write call it (whichever comes first, a write of the
// host's is never lost to a later open). Once a file is open a call only looks at the store's
// path: no lock is waited for and no disk is touched. False when the folder is unknown or the
// file had to be set aside.
bool openStore(std::string_view fileName);

}  // namespace eng::android
