/*
 * Each native function turns its Java key into a string, makes sure the store is open and then
 * reads or writes one value. The table pairs these functions with the Java names and signatures
 * they answer to, and registerHostKeyNatives() walks it to bind them. A key that cannot be read
 * ends the call early: a set changes nothing and the get answers false.
 */
#include "HostKeyNatives.h"

#include <optional>
#include <string>

#include "LoadHook.h"
#include "android/AndroidSystem.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {

// The key's text (modified UTF-8, which is plain UTF-8 for the game's ASCII keys), or none for a
// null key.
std::optional<std::string> keyText(JNIEnv* env, jstring key, const char* method) {
    if (!key) {
        eng::log::warn("host", "%s: null key ignored", method);
        return std::nullopt;
    }
    const char* chars = env->GetStringUTFChars(key, nullptr);
    if (!chars) return std::nullopt;  // out of memory: an OutOfMemoryError is pending for Java
    // Copied before the release, since `chars` may not be used after it.
    std::string text(chars);
    env->ReleaseStringUTFChars(key, chars);
    return text;
}

void JNICALL nativeSetBool(JNIEnv* env, jclass, jstring key, jboolean value) {
    const auto text = keyText(env, key, "nativeSetBool");
    if (!text) return;
    eng::android::openStore(loadhook::kStoreFileName);
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    store.setBoolForKey(*text, value == JNI_TRUE);
    store.flushSoon();
}

void JNICALL nativeSetFloat(JNIEnv* env, jclass, jstring key, jfloat value) {
    const auto text = keyText(env, key, "nativeSetFloat");
    if (!text) return;
    eng::android::openStore(loadhook::kStoreFileName);
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    store.setFloatForKey(*text, value);
    store.flushSoon();
}

jboolean JNICALL nativeGetBool(JNIEnv* env, jclass, jstring key) {
    const auto text = keyText(env, key, "nativeGetBool");
    if (!text) return JNI_FALSE;
    eng::android::openStore(loadhook::kStoreFileName);
    return eng::KeyValueStore::get().getBoolForKey(*text) ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

// The cast to void* hides the parameter types from the compiler, so each signature must be kept in
// step with its function by hand: Z is boolean, F is float, and the V after the parenthesis is a
// void result.
const HostKeyNative kHostKeyNatives[3] = {
    {"nativeSetBool", "(Ljava/lang/String;Z)V",
     "static native void nativeSetBool(String key, boolean value)",
     reinterpret_cast<void*>(&nativeSetBool)},
    {"nativeSetFloat", "(Ljava/lang/String;F)V",
     "static native void nativeSetFloat(String key, float value)",
     reinterpret_cast<void*>(&nativeSetFloat)},
    {"nativeGetBool", "(Ljava/lang/String;)Z", "static native boolean nativeGetBool(String key)",
     reinterpret_cast<void*>(&nativeGetBool)},
};

size_t registerHostKeyNatives(JNIEnv* env, jclass hostClass) {
    size_t bound = 0;
    for (const HostKeyNative& native : kHostKeyNatives) {
        // One at a time: RegisterNatives stops at the first method the class lacks.
        const std::string name(native.name), signature(native.signature);
        // JNI wants null-terminated text, which a string_view does not promise, so the two local
        // strings hold copies that outlive the call. The const_casts suit jni.h versions whose
        // fields are plain char*.
        const JNINativeMethod method{const_cast<char*>(name.c_str()),
                                     const_cast<char*>(signature.c_str()), native.function};
        if (env->RegisterNatives(hostClass, &method, 1) == JNI_OK) {
            ++bound;
            continue;
        }
        // A failed bind leaves a NoSuchMethodError pending, and it must be cleared before the next
        // RegisterNatives call. With two of three methods declared, the loop still finishes and
        // returns 2.
        env->ExceptionClear();
        eng::log::error("host",
                        "the host class has no native method %s%s: declare `%.*s` in it, or the "
                        "host's calls of it fail",
                        name.c_str(), signature.c_str(), int(native.java.size()),
                        native.java.data());
    }
    return bound;
}
