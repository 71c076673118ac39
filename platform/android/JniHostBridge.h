// The host bridge of the Android build: calls the host activity's static void methods over JNI.
// The load hook creates one for the process, caches the host class while the app's class loader
// is in reach, and installs it; the game's host calls then land here.
//
//     static JniHostBridge bridge(vm);
//     bridge.cacheClass(kHostClass);      // in JNI_OnLoad, on the thread that loads the library
//     setHostBridge(&bridge);
//
// Threads. A call first asks the environment source given at construction (on a device SDL's,
// which knows its own thread), then the VM, for the calling thread's JNIEnv. A thread that is not
// yet attached (a pure native thread) is attached by the bridge and stays attached until it ends:
// the bridge detaches it from a thread-exit hook, and only threads it attached itself. On a device
// the engine's main (GL) thread is a Java thread and is never attached or detached here.
//
// Class loading. FindClass from a native thread with no Java frame on its stack searches the
// system class loader, which on a device does not see the app's classes. JNI_OnLoad runs with
// the app's loader in reach, so cacheClass() looks the class up there and keeps a global
// reference; calls on a cached class path use it. A class that was not found at load time is
// looked up again on every call (FindClass + DeleteLocalRef).
//
// A missing class or method is skipped silently; any exception that the lookup or the Java
// method leaves pending is cleared, so the next JNI call works. No call keeps a local reference.
#pragma once

#include <jni.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "HostBridge.h"

class JniHostBridge : public HostBridge {
  public:
    // The calling thread's JNIEnv, or null to let the bridge ask the VM.
    using EnvSource = JNIEnv* (*)();

    explicit JniHostBridge(JavaVM* vm, EnvSource source = nullptr);  // the VM must outlive it
    // Sets the environment source; only before the bridge is shared with other threads.
    void setEnvSource(EnvSource source) { source_ = source; }
    ~JniHostBridge() override;  // releases the cached global references
    JniHostBridge(const JniHostBridge&) = delete;
    JniHostBridge& operator=(const JniHostBridge&) = delete;

    // Looks the class up on the calling thread and keeps a global reference to it; false (and
    // nothing kept, nothing reported) when it cannot be found.
    bool cacheClass(std::string_view classPath);
    bool isCached(std::string_view classPath) const;

    // Only "()V" can be called (no arguments to pass, nothing returned): any other signature is
    // refused with a warning. A missing class or method does nothing and reports nothing.
    void callStaticVoid(std::string_view classPath, std::string_view method,
                        std::string_view signature) override;

    // The calling thread's JNIEnv: the source's, else the VM's, attaching the thread when it is
    // not attached yet; null if the VM refuses.
    JNIEnv* env();

  private:
    JavaVM* vm_;
    EnvSource source_;
    mutable std::mutex mutex_;  // guards classes_: the host may call from any thread
    std::map<std::string, jclass, std::less<>> classes_;  // class path -> global reference
};
