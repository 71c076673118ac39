// The library-load hook of the Android build: the host activity loads the native library, the
// platform calls JNI_OnLoad, and the one application object of the process is created here.
// The engine's Android backend then calls its hooks. The object is never deleted.
#include <jni.h>

#include "GameApplication.h"
#include "engine/Log.h"

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved) {
    (void)vm;
    (void)reserved;
    eng::log::debug("main", "library loaded, creating the application");
    new GameApplication();
    return JNI_VERSION_1_6;
}
