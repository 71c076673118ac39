// The host's way into the game's store: native methods of the host class, bound to the engine's
// key-value store with RegisterNatives when the library loads. The host class declares
//
//     static native void nativeSetBool(String key, boolean value);
//     static native void nativeSetFloat(String key, float value);
//     static native boolean nativeGetBool(String key);
//
// Each set writes the key into the store's map, where the game's next frame reads it, and asks
// the store's writer thread to write the file (flushSoon): the call never waits for the disk, and
// the writes of one banner change (rate, position, then "viewScale") reach the file in one
// replace, shortly after. Each call may come from any thread (the UI thread, an ad SDK's callback
// thread) while the game's frames read the keys. The store file is opened first when the game has
// not opened it yet (the one call that reads the disk), so an early write is never lost. A null
// key is ignored with a warning.
#pragma once

#include <jni.h>

#include <cstddef>
#include <string_view>

struct HostKeyNative {
    std::string_view name;       // the Java method's name
    std::string_view signature;  // its JNI signature
    std::string_view java;       // the declaration the host class must have
    void* function;
};

// The three methods, in the order above.
extern const HostKeyNative kHostKeyNatives[3];

// Binds every method of kHostKeyNatives that `hostClass` declares with that name and signature.
// Each one it does not declare (missing, or declared with other types) is logged as an error
// naming the declaration it needs, and the rest are still bound. Returns the number bound; any
// exception RegisterNatives raised is cleared.
size_t registerHostKeyNatives(JNIEnv* env, jclass hostClass);
