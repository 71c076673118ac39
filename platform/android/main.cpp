// The library-load hook of the Android build: the host activity loads the native library, the
// platform calls JNI_OnLoad, and the one application object of the process is created here.
// The engine's Android backend then calls its hooks. The object is never deleted.
//
// The hook also keeps the VM and installs the JNI host bridge. It caches the host class now:
// JNI_OnLoad runs with the app's class loader in reach, while FindClass from the engine's
// threads later may only see the system class loader. Without the class (a desktop JVM, a host
// that has none) every host call looks it up again and, when absent, does nothing.
#include <jni.h>

#include "GameApplication.h"
#include "HostBridge.h"
#include "JniHostBridge.h"
#include "LoadHook.h"
#include "engine/Log.h"

namespace {
JavaVM* loadedBy = nullptr;
JniHostBridge* bridge = nullptr;  // lives as long as the process, like the application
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
    eng::log::debug("main", "library loaded, creating the application");
    loadedBy = vm;
    bridge = new JniHostBridge(vm);
    bridge->cacheClass(kHostClass);
    setHostBridge(bridge);
    new GameApplication();
    return JNI_VERSION_1_6;
}
