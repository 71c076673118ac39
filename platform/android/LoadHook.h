// What the library-load hook keeps for the rest of the process: the VM that loaded the library
// (for the engine's Android backend and anything else that must reach Java later) and the host
// bridge it installed for the game's host calls.
//
//     JNIEnv* env = nullptr;
//     loadhook::javaVm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
#pragma once

#include <jni.h>

class JniHostBridge;

namespace loadhook {
JavaVM* javaVm();                // null until JNI_OnLoad ran
JniHostBridge* jniHostBridge();  // null until JNI_OnLoad ran; never deleted
}  // namespace loadhook
