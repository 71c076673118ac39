// What the library-load hook keeps for the rest of the process: the VM that loaded the library
// (for the engine's Android backend and anything else that must reach Java later) and the host
// bridge it installed for the game's host calls.
//
//     JNIEnv* env = nullptr;
//     loadhook::javaVm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
#pragma once

#include <jni.h>

#include <string_view>

class JniHostBridge;

namespace loadhook {
// The game's store file in the app's files folder: opened by SDL_main or by the host's first key
// write, whichever comes first.
inline constexpr std::string_view kStoreFileName = "store.json";

JavaVM* javaVm();                // null until JNI_OnLoad ran
JniHostBridge* jniHostBridge();  // null until JNI_OnLoad ran; never deleted
}  // namespace loadhook
