// The native side of LoadHook.java: a test library linked against the game's library (so it sees
// the same application, bridge and host calls) that lets the Java side look at what the load
// hook did and make the game's host calls.
#include <dlfcn.h>
#include <jni.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HostBridge.h"
#include "JniHostBridge.h"
#include "LoadHook.h"
#include "engine/Application.h"

namespace {

struct GameHostCall {
    std::string_view method;
    void (*call)();
};
constexpr GameHostCall kGameHostCalls[] = {
    {"cacheInterstitial", host::cacheInterstitial},
    {"showInterstitial", host::showInterstitial},
    {"ApplovinInterstitial", host::ApplovinInterstitial},
    {"showMore", host::showMore},
};

void callGameHost(std::string_view method) {
    for (const auto& c : kGameHostCalls)
        if (c.method == method) c.call();
}

std::string toString(JNIEnv* env, jstring text) {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string result = chars ? chars : "";
    if (chars) env->ReleaseStringUTFChars(text, chars);
    return result;
}

}  // namespace

// Its own load hook: without it the VM would find the game library's JNI_OnLoad through this
// library's dependencies and call it a second time.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM*, void*) {
    return JNI_VERSION_1_6;
}

// Calls the game library's load hook once more, as a second load would; true if the application
// and the bridge stayed the same.
extern "C" JNIEXPORT jboolean JNICALL Java_LoadHookApp_loadHookAgainChangesNothing(JNIEnv* env,
                                                                                   jclass) {
    void* game = dlopen("libvelmorati_android.so", RTLD_NOW | RTLD_NOLOAD);
    if (!game) return false;
    auto onLoad = reinterpret_cast<jint (*)(JavaVM*, void*)>(dlsym(game, "JNI_OnLoad"));
    JavaVM* vm = nullptr;
    const eng::Application* app = eng::Application::getInstance();
    const HostBridge* bridge = &hostBridge();
    const bool ok = onLoad && env->GetJavaVM(&vm) == JNI_OK &&
                    onLoad(vm, nullptr) == JNI_VERSION_1_6 &&
                    eng::Application::getInstance() == app && &hostBridge() == bridge;
    dlclose(game);
    return ok;
}

extern "C" JNIEXPORT jboolean JNICALL Java_LoadHookApp_applicationExists(JNIEnv*, jclass) {
    return eng::Application::getInstance() != nullptr;
}

extern "C" JNIEXPORT jboolean JNICALL Java_LoadHookApp_jniBridgeInstalled(JNIEnv*, jclass) {
    JniHostBridge* bridge = loadhook::jniHostBridge();
    return loadhook::javaVm() && bridge && &hostBridge() == bridge;
}

extern "C" JNIEXPORT jboolean JNICALL Java_LoadHookApp_nativeThreadFindsHostClass(JNIEnv*, jclass) {
    bool found = false;
    std::thread([&found] {
        JavaVM* vm = loadhook::javaVm();
        void* raw = nullptr;
        if (vm->AttachCurrentThread(&raw, nullptr) != JNI_OK) return;
        auto* env = static_cast<JNIEnv*>(raw);
        const std::string path(kHostClass);
        jclass cls = env->FindClass(path.c_str());
        found = cls != nullptr;
        if (cls) env->DeleteLocalRef(cls);
        env->ExceptionClear();
        vm->DetachCurrentThread();
    }).join();
    return found;
}

extern "C" JNIEXPORT void JNICALL Java_LoadHookApp_callHost(JNIEnv* env, jclass, jstring method) {
    callGameHost(toString(env, method));
}

extern "C" JNIEXPORT void JNICALL Java_LoadHookApp_callHostFromNativeThread(JNIEnv* env, jclass,
                                                                            jstring method) {
    const std::string name = toString(env, method);
    std::thread([&name] { callGameHost(name); }).join();
}

// Calls the game library's SDL_main as SDL's activity does, on the calling (Java) thread; off the
// device it runs `frames` headless frames. Returns its status, or -1 when it cannot be found.
extern "C" JNIEXPORT jint JNICALL Java_LoadHookApp_runMain(JNIEnv*, jclass, jint frames) {
    void* game = dlopen("libvelmorati_android.so", RTLD_NOW | RTLD_NOLOAD);
    if (!game) return -1;
    auto main = reinterpret_cast<int (*)(int, char**)>(dlsym(game, "SDL_main"));
    std::string name = "velmorati", option = "--frames", count = std::to_string(frames);
    std::vector<char*> argv = {name.data(), option.data(), count.data(), nullptr};
    const int status = main ? main(3, argv.data()) : -1;
    dlclose(game);
    return status;
}
