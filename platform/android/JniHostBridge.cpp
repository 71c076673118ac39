/*
 * Calls static Java methods from native threads and keeps the JNI state that this needs. Both
 * caching and calling first get a JNIEnv for the current thread, and give up if there is none or
 * an exception is already pending. Cached classes are held as global references in a map behind a
 * mutex; a call uses the one for its path or else looks the class up for that call alone.
 */
#include "JniHostBridge.h"

#include <pthread.h>

#include "engine/Log.h"

namespace {

// Thread-exit hook of the threads this bridge attached: the key's value is the VM, set only on
// attach, so threads attached by anyone else are never detached here.
void detachAtThreadExit(void* vm) {
    static_cast<JavaVM*>(vm)->DetachCurrentThread();
}

// The static is initialised once even when several threads arrive together, so they all share one
// key.
pthread_key_t attachedThreadKey() {
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        pthread_key_create(&k, detachAtThreadExit);
        return k;
    }();
    return key;
}

// The JDK's jni.h declares AttachCurrentThread with void**, the NDK's with JNIEnv**.
template <typename EnvArg>
jint attachThread(JavaVM* vm, JNIEnv** env, jint (JavaVM::*)(EnvArg, void*)) {
    return vm->AttachCurrentThread(reinterpret_cast<EnvArg>(env), nullptr);
}

// JNI takes names as C strings, so text with a NUL inside would be cut there and could match a
// different, shorter name.
bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace

JniHostBridge::JniHostBridge(JavaVM* vm, EnvSource source) : vm_(vm), source_(source) {}

JniHostBridge::~JniHostBridge() {
    std::lock_guard lock(mutex_);
    if (classes_.empty()) return;
    JNIEnv* e = env();
    if (!e) return;
    for (auto& [path, cls] : classes_) e->DeleteGlobalRef(cls);
    classes_.clear();
}

JNIEnv* JniHostBridge::env() {
    if (source_)
        if (JNIEnv* given = source_()) return given;
    if (!vm_) return nullptr;
    void* current = nullptr;
    const jint rc = vm_->GetEnv(&current, JNI_VERSION_1_6);
    if (rc == JNI_OK) return static_cast<JNIEnv*>(current);
    if (rc != JNI_EDETACHED) return nullptr;
    JNIEnv* attached = nullptr;
    if (attachThread(vm_, &attached, &JavaVM::AttachCurrentThread) != JNI_OK) return nullptr;
    // The exit hook runs only for a thread whose value is not null, and it receives that value as
    // its argument, which is why the VM itself is stored.
    pthread_setspecific(attachedThreadKey(), vm_);
    return attached;
}

bool JniHostBridge::cacheClass(std::string_view classPath) {
    if (hasNul(classPath)) return false;
    JNIEnv* e = env();
    // A pending exception belongs to someone else; no JNI call may be made over it.
    if (!e || e->ExceptionCheck()) return false;
    const std::string path(classPath);
    jclass local = e->FindClass(path.c_str());
    if (!local) {
        e->ExceptionClear();
        return false;
    }
    // A local reference is valid only on this thread and for a limited time; the map needs one
    // that other threads can use later.
    auto global = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    if (!global) {
        e->ExceptionClear();
        return false;
    }
    std::lock_guard lock(mutex_);
    // When the path is already cached the first reference stays, since another thread may be using
    // it, and the new one is deleted so that it does not leak. The result is true either way.
    if (!classes_.try_emplace(path, global).second) e->DeleteGlobalRef(global);
    return true;
}

bool JniHostBridge::isCached(std::string_view classPath) const {
    std::lock_guard lock(mutex_);
    return classes_.find(classPath) != classes_.end();
}

void JniHostBridge::callStaticVoid(std::string_view classPath, std::string_view method,
                                   std::string_view signature) {
    if (signature != "()V") {
        eng::log::warn("host", "host method %.*s%.*s not called: only ()V is supported",
                       int(method.size()), method.data(), int(signature.size()), signature.data());
        return;
    }
    if (hasNul(classPath) || hasNul(method)) return;
    JNIEnv* e = env();
    if (!e || e->ExceptionCheck()) return;

    // The lock covers only the lookup. Held during the Java call, it would deadlock if the host
    // method came back into this bridge on the same thread. The copied reference stays valid
    // because entries are released only by the destructor.
    jclass cls = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (auto it = classes_.find(classPath); it != classes_.end()) cls = it->second;
    }
    const bool localRef = cls == nullptr;
    if (localRef) {
        const std::string path(classPath);
        cls = e->FindClass(path.c_str());
        if (!cls) {
            e->ExceptionClear();
            return;
        }
    }
    const std::string name(method);
    if (jmethodID id = e->GetStaticMethodID(cls, name.c_str(), "()V")) {
        e->CallStaticVoidMethod(cls, id);
        if (e->ExceptionCheck()) e->ExceptionClear();  // the host's own failure: not ours to report
    } else {
        e->ExceptionClear();
    }
    // A native thread with no Java frame to return to would otherwise gather one reference per
    // call.
    if (localRef) e->DeleteLocalRef(cls);
}
