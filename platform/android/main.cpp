// The library-load hook of the Android build: SDL's activity loads SDL2, SDL2_mixer and then this
// library (System.loadLibrary("velmorati")), the VM calls JNI_OnLoad on the UI thread, and the one
// application object of the process is created here. SDL then calls SDL_main (the engine's
// Android entry, platform/android/AndroidMain.cpp) on its own thread, which runs it.
// The object is never deleted.
//
// The hook also sends the engine's lines to logcat, keeps the VM, installs the JNI host bridge
// and binds the host's key-writing native methods. Both need the host class, looked up now:
// JNI_OnLoad runs with the app's class loader in reach. Without the class (a desktop JVM, a host
// that has none) every host call looks it up again and, when absent, does nothing.
#include <jni.h>

#include <string>

#include "GameApplication.h"
#include "HostBridge.h"
#include "HostKeyNatives.h"
#include "JniHostBridge.h"
#include "LoadHook.h"
#include "android/AndroidSystem.h"
#include "engine/Log.h"

namespace {
JavaVM* loadedBy = nullptr;
JniHostBridge* bridge = nullptr;  // lives as long as the process, like the application

// Binds the host's native methods on the host class; a missing class is reported once here.
void bindHostKeyNatives(JNIEnv* env) {
    const std::string path(kHostClass);
    jclass host = env->FindClass(path.c_str());
    if (!host) {
        env->ExceptionClear();
        eng::log::warn("host", "host class %s not found: no host calls, no host key writes",
                       path.c_str());
        return;
    }
    registerHostKeyNatives(env, host);
    env->DeleteLocalRef(host);
}
}  // namespace

namespace loadhook {
JavaVM* javaVm() {
    return loadedBy;
}
JniHostBridge* jniHostBridge() {
    return bridge;
}
}  // namespace loadhook

// A second call (another library whose lookup reaches this symbol, a second load) changes nothing:
// one application, one bridge for the process.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved) {
    (void)reserved;
    if (loadedBy) return JNI_VERSION_1_6;
    eng::log::setSink(eng::android::systemLog);
    eng::log::debug("main", "library loaded, creating the application");
    loadedBy = vm;
    // During the load the bridge asks the VM: SDL's JNI layer is set up only afterwards, by the
    // activity (nativeSetupJNI), and SDL_AndroidGetJNIEnv() must not be called before that.
    bridge = new JniHostBridge(vm);
    bridge->cacheClass(kHostClass);
    if (JNIEnv* env = bridge->env()) bindHostKeyNatives(env);
    bridge->setEnvSource(eng::android::jniEnv);  // the game's calls come on SDL's thread
    setHostBridge(bridge);
    new GameApplication();
    return JNI_VERSION_1_6;
}
