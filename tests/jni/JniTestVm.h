// The one JVM of a JNI test process and what the tests share about it. The binary runs once per
// host class the VM can see (--host=full|partial|none|app): a desktop stand-in of the host
// activity, one lacking a host method and two native methods (one mistyped), none at all, and
// the real AppActivity.java compiled against the Android and SDL stubs. Tests needing another
// host are skipped.
//
// The VM runs with -Xcheck:jni and its output is captured (takeJvmOutput): checked JNI reports
// local references kept beyond a frame's capacity and JNI calls made over a pending exception.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>

namespace jnitest {

enum class Host { Full, Partial, None, App };

extern Host hostVariant;
extern JavaVM* vm;
extern JNIEnv* mainEnv;  // the test's main thread, attached by JNI_CreateJavaVM

const char* hostName(Host host);
std::string takeJvmOutput();  // everything the VM printed since the last call

// Whether the env still takes calls: nothing pending and a class lookup that works.
::testing::AssertionResult jniStillWorks(JNIEnv* env);

// A JNI test that runs only against one host; the VM's output starts empty.
class HostTest : public ::testing::Test {
  protected:
    void requireHost(Host wanted) {
        if (hostVariant != wanted) GTEST_SKIP() << "needs --host=" << hostName(wanted);
    }
    void SetUp() override { takeJvmOutput(); }
};

}  // namespace jnitest
