/*
 * Starts one JVM for the whole test process, then runs the GoogleTest cases against it. The chosen
 * host name selects the class folder, and the VM is created before the first test, so tests find
 * vm and mainEnv already set. What the VM prints passes through a hook into a mutex-guarded
 * string, which takeJvmOutput drains.
 */
#include "JniTestVm.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>

namespace jnitest {

Host hostVariant = Host::Full;
JavaVM* vm = nullptr;
JNIEnv* mainEnv = nullptr;

namespace {

std::mutex jvmOutputMutex;
std::string jvmOutput;

extern "C" jint JNICALL captureJvmOutput(FILE* stream, const char* format, va_list args) {
    va_list copy;
    // Formatting consumes a va_list, so a copy is used and the caller's args stays unread.
    va_copy(copy, args);
    char buffer[2048];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    {
        std::lock_guard lock(jvmOutputMutex);
        jvmOutput += buffer;
    }
    std::fputs(buffer, stream);  // still shown in the test's output
    return n;
}

bool createJvm(const std::string& classPath) {
    // A named string, because options holds a raw pointer into it that must stay valid until
    // JNI_CreateJavaVM returns.
    std::string classPathOption = "-Djava.class.path=" + classPath;
    JavaVMOption options[] = {
        {.optionString = classPathOption.data(), .extraInfo = nullptr},
        {.optionString = const_cast<char*>("-Xcheck:jni"), .extraInfo = nullptr},
        {.optionString = const_cast<char*>("vfprintf"),
         .extraInfo = reinterpret_cast<void*>(&captureJvmOutput)},
    };
    // With ignoreUnrecognized false, an option the VM doesn't know makes creation fail instead of
    // being skipped.
    JavaVMInitArgs args{.version = JNI_VERSION_1_8,
                        .nOptions = jint(std::size(options)),
                        .options = options,
                        .ignoreUnrecognized = JNI_FALSE};
    void* env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) return false;
    mainEnv = static_cast<JNIEnv*>(env);
    return true;
}

constexpr Host kHosts[] = {Host::Full, Host::Partial, Host::None, Host::App};

}  // namespace

const char* hostName(Host host) {
    switch (host) {
        case Host::Full:
            return "full";
        case Host::Partial:
            return "partial";
        case Host::None:
            return "none";
        case Host::App:
            return "app";
    }
    return "?";
}

std::string takeJvmOutput() {
    std::lock_guard lock(jvmOutputMutex);
    // Reads and empties under one lock, so text arriving from another thread lands either in this
    // result or in the next.
    return std::exchange(jvmOutput, {});
}

::testing::AssertionResult jniStillWorks(JNIEnv* env) {
    // Checked first, since FindClass must not be called while an exception is pending.
    if (env->ExceptionCheck()) return ::testing::AssertionFailure() << "an exception is pending";
    jclass object = env->FindClass("java/lang/Object");
    if (!object) return ::testing::AssertionFailure() << "FindClass failed after the calls";
    env->DeleteLocalRef(object);
    return ::testing::AssertionSuccess();
}

}  // namespace jnitest

// --host=full|partial|none|app picks the folder of compiled host classes put on the class path.
int main(int argc, char** argv) {
    using namespace jnitest;
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv. If --host is repeated, the last
    // one wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool known = false;
        for (Host host : kHosts)
            if (arg == std::string("--host=") + hostName(host)) {
                hostVariant = host;
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "unknown argument %s (expected --host=full|partial|none|app)\n",
                         argv[i]);
            return 2;
        }
    }
    // For example, --host=none gives the folder VEL_JNI_CLASSES/none.
    const std::string classes = std::string(VEL_JNI_CLASSES) + "/" + hostName(hostVariant);
    if (!createJvm(classes)) {
        std::fprintf(stderr, "JNI_CreateJavaVM failed\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
