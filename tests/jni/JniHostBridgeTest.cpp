// The JNI host bridge against a real JVM from the JDK (see JniTestVm.h for the hosts). The local
// reference proof runs the calls inside PushLocalFrame(kFrameCapacity) and expects no "JNI local
// refs" line from checked JNI; a test with a deliberate leak shows the check fires.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "HostBridge.h"
#include "JniHostBridge.h"
#include "JniTestVm.h"
#include "engine/Log.h"

namespace {

using namespace jnitest;

// The last test picks a name with i % 4, so this list must keep four entries or that divisor must
// change with it.
constexpr std::string_view kHostMethods[] = {"cacheInterstitial", "showInterstitial",
                                             "ApplovinInterstitial", "showMore"};

// Pairs the function the game calls with the Java method it must reach; the name is also the key
// for asking the host's counter.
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

// Far below the thousands of calls made inside one frame, so even a reference kept by a fraction
// of them would exceed it.
constexpr jint kFrameCapacity = 16;

// Calls of one method the stand-in host counted; -1 if it lacks the method, counts nothing (the
// real activity) or there is no host.
int hostCalls(JNIEnv* env, std::string_view method) {
    const std::string path(kHostClass);
    jclass cls = env->FindClass(path.c_str());
    if (!cls) {
        // A failed lookup leaves an exception pending, which must be cleared before the caller's
        // next JNI call.
        env->ExceptionClear();
        return -1;
    }
    jmethodID calls = env->GetStaticMethodID(cls, "calls", "(Ljava/lang/String;)I");
    if (!calls) {  // the real activity counts nothing
        env->ExceptionClear();
        env->DeleteLocalRef(cls);
        return -1;
    }
    jstring name = env->NewStringUTF(std::string(method).c_str());
    // For a method that the partial host lacks, the -1 comes from the host's own calls().
    int count = env->CallStaticIntMethod(cls, calls, name);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        // A different value from -1, so a counter that threw is not mistaken for a host without
        // the method.
        count = -2;
    }
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(cls);
    return count;
}

// A fresh bridge per test, installed for the game's host calls; the VM output starts empty.
class JniBridge : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        // The host:: functions find their bridge through this global, so they reach this test's
        // bridge until TearDown.
        setHostBridge(&bridge);
    }
    // Runs before the fixture and its bridge member are destroyed, so the global never points at a
    // dead bridge.
    void TearDown() override { setHostBridge(nullptr); }

    // A new bridge has no class cached, which lets tests try the lookup per call first and the
    // cache second.
    JniHostBridge bridge{vm};
};

class FullHost : public JniBridge {
    void SetUp() override {
        requireHost(Host::Full);
        JniBridge::SetUp();
    }
};
class HostWithoutShowMore : public JniBridge {
    void SetUp() override {
        requireHost(Host::Partial);
        JniBridge::SetUp();
    }
};
class NoHostClass : public JniBridge {
    void SetUp() override {
        requireHost(Host::None);
        JniBridge::SetUp();
    }
};

TEST_F(FullHost, EachGameHostCallReachesItsMethodOnceWithAndWithoutTheClassCache) {
    // The order matters: once cacheClass has succeeded, the same bridge uses the cache for the
    // rest of the test.
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached class" : "class looked up per call");
        if (cached) {
            ASSERT_TRUE(bridge.cacheClass(kHostClass));
        }
        for (const auto& call : kGameHostCalls) {
            SCOPED_TRACE(std::string(call.method));
            // All four counters are read, not just the one expected to change, so a call that
            // reaches the wrong method shows too. For showInterstitial the differences must be 0,
            // 1, 0, 0.
            int before[std::size(kHostMethods)];
            for (size_t i = 0; i < std::size(kHostMethods); ++i)
                before[i] = hostCalls(mainEnv, kHostMethods[i]);
            call.call();
            for (size_t i = 0; i < std::size(kHostMethods); ++i)
                EXPECT_EQ(hostCalls(mainEnv, kHostMethods[i]),
                          before[i] + (kHostMethods[i] == call.method ? 1 : 0))
                    << kHostMethods[i];
            EXPECT_TRUE(jniStillWorks(mainEnv));
        }
    }
    EXPECT_EQ(takeJvmOutput(), "");
}

TEST_F(FullHost, AnExceptionThrownByTheHostIsClearedAndTheNextCallWorks) {
    eng::log::Capture log;
    const int before = hostCalls(mainEnv, "showMore");
    // The host's fail method throws. The bridge has to clear that exception itself, and without
    // logging, as the empty log below shows.
    bridge.callStaticVoid(kHostClass, "fail", "()V");
    EXPECT_TRUE(jniStillWorks(mainEnv));
    host::showMore();
    EXPECT_EQ(hostCalls(mainEnv, "showMore"), before + 1);
    EXPECT_TRUE(log.lines().empty());
    // Checked JNI prints a WARNING when JNI is used without checking for an exception first, so
    // this covers the bridge's inner calls as well.
    EXPECT_EQ(takeJvmOutput().find("WARNING"), std::string::npos);
}

TEST_F(FullHost, CallsTheHostCannotTakeAreRefusedWithoutCallingIt) {
    struct Case {
        std::string_view classPath, method, signature;
        bool warned;  // a signature the bridge cannot call is a programming error: logged
    };
    using namespace std::string_view_literals;
    // Only ()V can be called, since the bridge passes no arguments and takes no result. The sv
    // literals keep the characters after the embedded null: "showMore\0x" has 10, but read as a C
    // string it would end at "showMore" and call the real method.
    const Case cases[] = {
        {kHostClass, "showMore", "(I)V", true},
        {kHostClass, "showMore", "()I", true},
        {kHostClass, "showMore\0x"sv, "()V", false},
        {"com/brindlecove/Velmorati/AppActivity\0x"sv, "showMore", "()V", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signature));
        eng::log::Capture log;
        const int before = hostCalls(mainEnv, "showMore");
        bridge.callStaticVoid(c.classPath, c.method, c.signature);
        EXPECT_EQ(hostCalls(mainEnv, "showMore"), before);
        // Compared both ways: the two bad signatures must log, and the two names with a null
        // inside must not.
        EXPECT_EQ(log.contains("not called"), c.warned);
        EXPECT_TRUE(jniStillWorks(mainEnv));
    }
}

TEST_F(FullHost, AnExceptionPendingBeforeTheCallIsLeftToItsOwnerAndNothingIsCalled) {
    const int before = hostCalls(mainEnv, "showMore");
    jclass error = mainEnv->FindClass("java/lang/IllegalStateException");
    // Leaves the exception pending in this thread, as if other native code had failed just before
    // the game's call.
    mainEnv->ThrowNew(error, "someone else's failure");
    host::showMore();
    // Still pending, so the bridge neither cleared it nor replaced it with a result of its own.
    EXPECT_TRUE(mainEnv->ExceptionCheck());
    mainEnv->ExceptionClear();
    mainEnv->DeleteLocalRef(error);
    // The counter is itself read through JNI, so this has to wait until the exception is cleared.
    EXPECT_EQ(hostCalls(mainEnv, "showMore"), before);
    EXPECT_EQ(takeJvmOutput().find("WARNING"), std::string::npos);
}

TEST_F(FullHost, ANativeThreadIsAttachedForItsCallsAndDetachedWhenItEnds) {
    // activeCount covers the calling thread's group and its subgroups, so an attached native
    // thread is expected to add one.
    auto javaThreads = [](JNIEnv* env) {
        jclass thread = env->FindClass("java/lang/Thread");
        const int n =
            env->CallStaticIntMethod(thread, env->GetStaticMethodID(thread, "activeCount", "()I"));
        if (env->ExceptionCheck()) env->ExceptionClear();
        env->DeleteLocalRef(thread);
        return n;
    };
    ASSERT_TRUE(bridge.cacheClass(kHostClass));
    const int threadsBefore = javaThreads(mainEnv);
    int before[std::size(kGameHostCalls)];
    for (size_t i = 0; i < std::size(kGameHostCalls); ++i)
        before[i] = hostCalls(mainEnv, kGameHostCalls[i].method);

    // Both start as the opposite of what is expected, so a lambda that failed to set them could
    // not pass.
    jint envBefore = JNI_OK, envAfter = JNI_EDETACHED;
    int threadsWhileAttached = 0;
    std::thread([&] {
        void* raw = nullptr;
        // GetEnv only reports whether the thread is attached and never attaches it, so the change
        // to JNI_OK must come from the host calls.
        envBefore = vm->GetEnv(&raw, JNI_VERSION_1_6);
        for (const auto& call : kGameHostCalls) call.call();
        envAfter = vm->GetEnv(&raw, JNI_VERSION_1_6);
        // A JNIEnv belongs to one thread, so the count is taken with this thread's own and not
        // with mainEnv.
        if (envAfter == JNI_OK) threadsWhileAttached = javaThreads(static_cast<JNIEnv*>(raw));
    }).join();

    EXPECT_EQ(envBefore, JNI_EDETACHED);
    EXPECT_EQ(envAfter, JNI_OK);
    EXPECT_EQ(threadsWhileAttached, threadsBefore + 1);
    // Read after join, when the thread's exit handlers have run, so a detach made at thread exit
    // is already complete.
    EXPECT_EQ(javaThreads(mainEnv), threadsBefore) << "the thread was not detached at its end";
    for (size_t i = 0; i < std::size(kGameHostCalls); ++i)
        EXPECT_EQ(hostCalls(mainEnv, kGameHostCalls[i].method), before[i] + 1)
            << kGameHostCalls[i].method;
}

TEST_F(HostWithoutShowMore, TheMissingMethodIsASilentNoOpAndTheOthersStillWork) {
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached class" : "class looked up per call");
        if (cached) {
            ASSERT_TRUE(bridge.cacheClass(kHostClass));
        }
        eng::log::Capture log;
        for (const auto& call : kGameHostCalls) {
            SCOPED_TRACE(std::string(call.method));
            const bool present = call.method != "showMore";
            const int before = hostCalls(mainEnv, call.method);
            call.call();
            EXPECT_TRUE(jniStillWorks(mainEnv));
            // The missing method reads -1 before and after; the others must rise by one, so the
            // failed lookup does not disturb later calls.
            EXPECT_EQ(hostCalls(mainEnv, call.method), present ? before + 1 : -1);
        }
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(takeJvmOutput(), "");
}

TEST_F(NoHostClass, EveryGameHostCallIsASilentNoOpOnEveryThread) {
    eng::log::Capture log;
    // Failure is reported by the result alone: no exception may stay pending and nothing may be
    // cached or logged.
    EXPECT_FALSE(bridge.cacheClass(kHostClass));
    EXPECT_FALSE(bridge.isCached(kHostClass));
    EXPECT_TRUE(jniStillWorks(mainEnv));
    for (const auto& call : kGameHostCalls) {
        SCOPED_TRACE(std::string(call.method));
        call.call();
        EXPECT_TRUE(jniStillWorks(mainEnv));
    }
    // Written by the thread and read only after join, so it needs no lock.
    bool nativeThreadOk = false;
    std::thread([&] {
        for (const auto& call : kGameHostCalls) call.call();
        // env() is called on the new thread because it must give that thread's environment.
        nativeThreadOk = bool(jniStillWorks(bridge.env()));
    }).join();
    EXPECT_TRUE(nativeThreadOk);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(takeJvmOutput(), "");
}

// The checked-JNI detector this proof relies on: a frame that keeps more references than it
// asked for is reported.
TEST_F(JniBridge, TheLocalReferenceCheckReportsALeak) {
    // Asks for 16 references and then takes 100, which is what checked JNI reports. Without this
    // test, a silent detector would let the leak proof below pass for nothing.
    ASSERT_EQ(mainEnv->PushLocalFrame(kFrameCapacity), JNI_OK);
    for (int i = 0; i < 100; ++i) mainEnv->FindClass("java/lang/Object");  // never deleted
    mainEnv->PopLocalFrame(nullptr);
    EXPECT_NE(takeJvmOutput().find("JNI local refs"), std::string::npos);
}

// Runs for every host: found class and method, missing method, missing class take different
// paths through the bridge, and none of them may keep a reference.
TEST_F(JniBridge, TenThousandCallsKeepNoLocalReferenceOnAnyThread) {
    constexpr int kCalls = 10000;
    // Each thread opens its own local frame, as local references and frames belong to the thread
    // that made them.
    auto callsInOneFrame = [this](JNIEnv* env) {
        // Returning early makes no calls, which the counter check below would notice on the
        // counting hosts.
        if (env->PushLocalFrame(kFrameCapacity) != JNI_OK) return;
        for (int i = 0; i < kCalls; ++i)
            hostBridge().callStaticVoid(kHostClass, kHostMethods[i % 4], "()V");
        env->PopLocalFrame(nullptr);
    };
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached class" : "class looked up per call");
        // The result is ignored, since without a host class caching fails and the calls must still
        // keep nothing.
        if (cached) bridge.cacheClass(kHostClass);
        const int before = hostCalls(mainEnv, "cacheInterstitial");
        callsInOneFrame(mainEnv);
        std::thread([&] { callsInOneFrame(bridge.env()); }).join();
        EXPECT_TRUE(jniStillWorks(mainEnv));
        if (hostVariant == Host::Full || hostVariant == Host::Partial) {
            // Each of the four methods gets 2,500 of the 10,000 calls, and two threads make them:
            // 2 * 10000 / 4 = 5000 more per pass.
            EXPECT_EQ(hostCalls(mainEnv, "cacheInterstitial"), before + 2 * kCalls / 4);
        }
        const std::string output = takeJvmOutput();
        // A leak can repeat its message many times, so a failure shows only the first 2,000
        // characters.
        EXPECT_EQ(output.find("JNI local refs"), std::string::npos) << output.substr(0, 2000);
        EXPECT_EQ(output.find("WARNING"), std::string::npos) << output.substr(0, 2000);
    }
}

}  // namespace
