// The host's key-writing native methods against a real JVM (see JniTestVm.h for the hosts): bound
// with RegisterNatives on the desktop stand-in and on the real AppActivity.java (compiled against
// stubs), writing through the engine's store (read at once, written to the file by the store's
// writer thread, never on the host's), reporting by name what a host class lacks or declares
// with other types, and written from a Java thread while the game's frames read the keys and the
// writer writes them, every file a moment of the host's writes.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../engine/StoreFixture.h"
#include "GameDriver.h"
#include "HostBridge.h"
#include "HostKeyNatives.h"
#include "JniHostBridge.h"
#include "JniTestVm.h"
#include "LoadHook.h"
#include "android/AndroidSystem.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {

using namespace jnitest;

// A fresh folder and store file per test (the store opened on it), for one host only.
class KeyNatives : public storetest::StoreFixture {
  protected:
    // The derived fixtures each pass the one host their tests are written for; SetUp compares it
    // with the host this process was started with.
    explicit KeyNatives(Host host) : host_(host) {}
    void SetUp() override {
        StoreFixture::SetUp();
        // A skip returns from SetUp before the class is looked up. The test body does not run but
        // TearDown does, which is why it checks hostClass for null.
        if (hostVariant != host_) GTEST_SKIP() << "needs --host=" << hostName(host_);
        // Drops what earlier tests made the VM print, so a test that expects empty output judges
        // only its own calls.
        takeJvmOutput();
        store().open(file);
        // FindClass needs a terminated C string, which the std::string copy provides.
        const std::string path(kHostClass);
        hostClass = static_cast<jclass>(mainEnv->FindClass(path.c_str()));
        ASSERT_NE(hostClass, nullptr);
    }
    void TearDown() override {
        // The main thread does not return to Java between tests, so the VM would not free this
        // local reference by itself.
        if (hostClass) mainEnv->DeleteLocalRef(hostClass);
        StoreFixture::TearDown();
    }

    // Calls one of the host class's static methods from Java's side of JNI, as the host does.
    void callVoid(const char* name, const char* signature, jstring key, jvalue value) {
        // A failed assertion here leaves only this helper, not the calling test.
        jmethodID id = mainEnv->GetStaticMethodID(hostClass, name, signature);
        ASSERT_NE(id, nullptr) << name << signature;
        // A jvalue is a union without a type tag: the VM reads the member that the signature
        // names, so callers must fill .z for Z, .f for F and .d for D.
        const jvalue args[] = {{.l = key}, value};
        mainEnv->CallStaticVoidMethodA(hostClass, id, args);
        if (mainEnv->ExceptionCheck()) return;  // left pending for the test to look at
    }
    void setBool(std::string_view key, bool value) {
        jstring k = mainEnv->NewStringUTF(std::string(key).c_str());
        callVoid("nativeSetBool", "(Ljava/lang/String;Z)V", k, {.z = value});
        // DeleteLocalRef is one of the few JNI calls allowed while an exception is pending, so it
        // is fine after a call that threw.
        mainEnv->DeleteLocalRef(k);
    }
    void setFloat(std::string_view key, float value) {
        jstring k = mainEnv->NewStringUTF(std::string(key).c_str());
        callVoid("nativeSetFloat", "(Ljava/lang/String;F)V", k, {.f = value});
        mainEnv->DeleteLocalRef(k);
    }
    // A null key is passed on as a Java null. Unlike callVoid, this helper fails the test if the
    // native throws.
    bool getBool(const char* key) {
        jmethodID id =
            mainEnv->GetStaticMethodID(hostClass, "nativeGetBool", "(Ljava/lang/String;)Z");
        jstring k = key ? mainEnv->NewStringUTF(key) : nullptr;
        const bool value = mainEnv->CallStaticBooleanMethod(hostClass, id, k);
        EXPECT_FALSE(mainEnv->ExceptionCheck());
        if (k) mainEnv->DeleteLocalRef(k);
        return value;
    }

    // A local reference, valid only on the main thread and only until TearDown deletes it.
    jclass hostClass = nullptr;

  private:
    Host host_;
};

class StandInKeys : public KeyNatives {
  protected:
    StandInKeys() : KeyNatives(Host::Full) {}
};
// This host declares nativeSetBool as the library expects, nativeSetFloat with a double, and no
// nativeGetBool the library can bind.
class PartialKeys : public KeyNatives {
  protected:
    PartialKeys() : KeyNatives(Host::Partial) {}
};
class AppActivityKeys : public KeyNatives {
  protected:
    AppActivityKeys() : KeyNatives(Host::App) {}
};

// Each write is in the store at once, for the game's next frame; the file is written by the
// store's writer thread, never on the host's thread, and writes close together in one replace.
TEST_F(StandInKeys, EachWriteIsReadAtOnceAndWrittenToTheFileOffTheHostsThread) {
    eng::log::Capture log;
    ASSERT_EQ(registerHostKeyNatives(mainEnv, hostClass), std::size(kHostKeyNatives));
    storetest::WriteWatch watch;
    eng::detail::storeWriteDelay() = std::chrono::minutes(1);  // written when the test says
    struct Case {
        std::string_view key;
        bool isFloat;
        float value;
        std::string_view inFile;
    };
    const Case cases[] = {
        {"viewScale", false, 1, R"("viewScale": true)"},
        {"scaleRate", true, 0.85f, R"("scaleRate": 0.85)"},
        {"banner_pos_top", false, 0, R"("banner_pos_top": false)"},
        {"AllowApplovin", false, 1, R"("AllowApplovin": true)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        if (c.isFloat)
            setFloat(c.key, c.value);
        else
            setBool(c.key, c.value != 0);
        ASSERT_TRUE(jniStillWorks(mainEnv));
        EXPECT_EQ(store().getFloatForKey(c.key), c.value);
    }
    EXPECT_EQ(store().flushCount(), 0u);
    EXPECT_TRUE(watch.threads().empty()) << "the host's calls made no system call of the store";
    store().finishWrites();
    EXPECT_EQ(watch.renames(), 1u) << "four writes close together, one replace";
    for (const Case& c : cases)
        EXPECT_NE(storetest::readFile(file).find(c.inFile), std::string::npos) << c.key;
    for (const std::thread::id id : watch.threads()) EXPECT_NE(id, std::this_thread::get_id());
    store().setBoolForKey("rectads", true);  // the game's exit popup
    EXPECT_TRUE(getBool("rectads"));
    EXPECT_FALSE(getBool("never written"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(takeJvmOutput(), "");
}

TEST_F(StandInKeys, ANullKeyIsIgnoredWithAWarning) {
    ASSERT_EQ(registerHostKeyNatives(mainEnv, hostClass), std::size(kHostKeyNatives));
    eng::log::Capture log;
    // The count is compared after all three null calls: a refused write must not cause a flush,
    // and neither may the read.
    const size_t flushes = store().flushCount();
    callVoid("nativeSetBool", "(Ljava/lang/String;Z)V", nullptr, {.z = true});
    callVoid("nativeSetFloat", "(Ljava/lang/String;F)V", nullptr, {.f = 1});
    EXPECT_FALSE(getBool(nullptr));
    EXPECT_TRUE(jniStillWorks(mainEnv));
    EXPECT_EQ(store().flushCount(), flushes);
    EXPECT_TRUE(log.contains("W/host: nativeSetBool: null key ignored"));
    EXPECT_TRUE(log.contains("W/host: nativeSetFloat: null key ignored"));
    EXPECT_TRUE(log.contains("W/host: nativeGetBool: null key ignored"));
}

// The host may write before SDL_main has opened the store: the write opens it in the files
// folder, and the game's own open later keeps it.
TEST_F(StandInKeys, AWriteBeforeTheGameStartsOpensTheStoreAndIsKept) {
    ASSERT_EQ(registerHostKeyNatives(mainEnv, hostClass), std::size(kHostKeyNatives));
    store().close();
    ASSERT_EQ(setenv("VEL_ANDROID_FILES_DIR", folder.c_str(), 1), 0);
    setBool("viewScale", true);
    EXPECT_EQ(store().path(), folder / "store.json");
    EXPECT_TRUE(eng::android::openStore(loadhook::kStoreFileName));  // what SDL_main does
    EXPECT_TRUE(store().getBoolForKey("viewScale"));
    store().finishWrites();
    EXPECT_NE(storetest::readFile(folder / "store.json").find(R"("viewScale": true)"),
              std::string::npos);
    unsetenv("VEL_ANDROID_FILES_DIR");
}

TEST_F(PartialKeys, AMissingAndAMistypedNativeAreReportedByNameAndTheOthersStillBind) {
    eng::log::Capture log;
    // Only nativeSetBool matches. Natives have to be bound one at a time for this, as one bad
    // entry makes a RegisterNatives call fail.
    EXPECT_EQ(registerHostKeyNatives(mainEnv, hostClass), 1u);
    // A native that cannot be found raises NoSuchMethodError; registration must clear it before it
    // goes on to the next one.
    EXPECT_TRUE(jniStillWorks(mainEnv));
    // To JNI a method with other parameter types is a different method, so the double version is
    // reported as missing, with the declaration to write instead.
    EXPECT_TRUE(
        log.contains("E/host: the host class has no native method "
                     "nativeSetFloat(Ljava/lang/String;F)V: declare `static native void "
                     "nativeSetFloat(String key, float value)`"));
    EXPECT_TRUE(
        log.contains("no native method nativeGetBool(Ljava/lang/String;)Z: declare "
                     "`static native boolean nativeGetBool(String key)`"));
    EXPECT_EQ(log.lines().size(), 2u);
    setBool("AllowApplovin", true);
    EXPECT_TRUE(jniStillWorks(mainEnv));
    EXPECT_TRUE(store().getBoolForKey("AllowApplovin"));
    // What the host sees when it calls the mistyped one anyway.
    jstring key = mainEnv->NewStringUTF("scaleRate");
    // The D signature finds the method as this host declares it. No function is bound to it, so
    // the call throws UnsatisfiedLinkError, which callVoid leaves pending.
    callVoid("nativeSetFloat", "(Ljava/lang/String;D)V", key, {.d = 0.5});
    EXPECT_TRUE(mainEnv->ExceptionCheck());
    // Most JNI functions may not be called with an exception pending, so it is cleared before the
    // test goes on.
    mainEnv->ExceptionClear();
    mainEnv->DeleteLocalRef(key);
    EXPECT_FALSE(store().contains("scaleRate"));
}

TEST_F(AppActivityKeys, TheRealActivityDeclaresEveryNativeTheLibraryBinds) {
    eng::log::Capture log;
    // A native renamed or retyped on only one side would lower this count and log a line, so the
    // Java class and the table cannot drift apart unnoticed.
    EXPECT_EQ(registerHostKeyNatives(mainEnv, hostClass), std::size(kHostKeyNatives));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(takeJvmOutput(), "");
}

// The writes in the order AppActivity makes them, recorded by natives of the test's own.
std::vector<std::string> recorded;
// Needs a non-null string. The characters are copied before the release, because the pointer is
// invalid after it.
std::string keyOf(JNIEnv* env, jstring key) {
    const char* chars = env->GetStringUTFChars(key, nullptr);
    std::string text = chars;
    env->ReleaseStringUTFChars(key, chars);
    return text;
}
// RegisterNatives takes a bare void*, so nothing checks these parameters against the signature
// string; for a static method the second one is the class.
void JNICALL recordBool(JNIEnv* env, jclass, jstring key, jboolean value) {
    recorded.push_back(keyOf(env, key) + (value ? "=true" : "=false"));
}
void JNICALL recordFloat(JNIEnv* env, jclass, jstring key, jfloat value) {
    // std::to_string prints six decimals, so 0.9f is recorded as "0.900000" in spite of its
    // rounding error.
    recorded.push_back(keyOf(env, key) + "=" + std::to_string(value));
}
jboolean JNICALL recordGet(JNIEnv* env, jclass, jstring key) {
    // The question mark sets a read apart from a write in the recorded order.
    recorded.push_back(keyOf(env, key) + "?");
    return JNI_TRUE;
}

TEST_F(AppActivityKeys, BannerChangesWriteTheRateBeforeViewScaleAndTheRewardAllowApplovin) {
    // The JNI struct has plain char* fields, hence the casts; the strings are only read.
    const JNINativeMethod recorders[] = {
        {const_cast<char*>("nativeSetBool"), const_cast<char*>("(Ljava/lang/String;Z)V"),
         reinterpret_cast<void*>(&recordBool)},
        {const_cast<char*>("nativeSetFloat"), const_cast<char*>("(Ljava/lang/String;F)V"),
         reinterpret_cast<void*>(&recordFloat)},
        {const_cast<char*>("nativeGetBool"), const_cast<char*>("(Ljava/lang/String;)Z"),
         reinterpret_cast<void*>(&recordGet)},
    };
    ASSERT_EQ(mainEnv->RegisterNatives(hostClass, recorders, jint(std::size(recorders))), JNI_OK);
    // The list is a global, so entries from an earlier run in the same process must go.
    recorded.clear();
    // Assertions inside the lambda return from the lambda only, and they need it to return void.
    auto call = [&](const char* name, const char* signature, auto... args) {
        jmethodID id = mainEnv->GetStaticMethodID(hostClass, name, signature);
        ASSERT_NE(id, nullptr) << name;
        mainEnv->CallStaticVoidMethod(hostClass, id, args...);
        ASSERT_TRUE(jniStillWorks(mainEnv));
    };
    // C varargs promote float to double and JNI reads an F argument as a double, hence jdouble for
    // a parameter declared F.
    call("onBannerChanged", "(ZZF)V", jboolean(true), jboolean(true), jdouble(0.9f));
    call("onBannerChanged", "(ZZF)V", jboolean(false), jboolean(false), jdouble(1.0f));
    call("onRewardGranted", "()V");
    jmethodID popup = mainEnv->GetStaticMethodID(hostClass, "exitPopupShowing", "()Z");
    // The recorder answers true to every read, so true here means the native's answer is passed
    // back to the caller.
    EXPECT_TRUE(mainEnv->CallStaticBooleanMethod(hostClass, popup));
    ASSERT_TRUE(jniStillWorks(mainEnv));
    // Each banner change makes three writes with "viewScale" last, so a frame that sees it
    // switched on can already find the rate and the position.
    const std::vector<std::string> expected = {
        "scaleRate=0.900000",   "banner_pos_top=true", "viewScale=true",     "scaleRate=1.000000",
        "banner_pos_top=false", "viewScale=false",     "AllowApplovin=true", "rectads?",
    };
    EXPECT_EQ(recorded, expected);
    // Bindings belong to the class and outlast the test, so the library's own functions are put
    // back in place of the recorders.
    EXPECT_EQ(registerHostKeyNatives(mainEnv, hostClass), std::size(kHostKeyNatives));
}

// The banner's keys in a store file: the rate (-1 when absent), the position and the switch
// (-1 absent, 0 false, 1 true).
struct BannerState {
    float scaleRate = -1;
    int top = -1;
    int viewScale = -1;
    bool operator==(const BannerState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const BannerState& s) {
    return out << "{rate " << s.scaleRate << ", top " << s.top << ", viewScale " << s.viewScale
               << "}";
}

BannerState bannerStateIn(const std::string& text) {
    BannerState state;
    auto value = [&](const char* key) -> std::string {
        const std::string quoted = std::string("\"") + key + "\": ";
        const size_t at = text.find(quoted);
        if (at == std::string::npos) return {};
        const size_t from = at + quoted.size();
        return text.substr(from, text.find_first_of(",\n", from) - from);
    };
    auto flag = [](const std::string& v) { return v.empty() ? -1 : v == "true" ? 1 : 0; };
    if (const std::string rate = value("scaleRate"); !rate.empty())
        state.scaleRate = std::strtof(rate.c_str(), nullptr);
    state.top = flag(value("banner_pos_top"));
    state.viewScale = flag(value("viewScale"));
    return state;
}

// Every state the banner keys pass through as HostWriter makes `changes` changes and its last
// one, each change written rate, position, switch (as AppActivity.onBannerChanged writes them),
// starting from none of them.
std::vector<BannerState> hostWriterStates(int changes) {
    std::vector<BannerState> states = {BannerState{}};
    auto change = [&](bool shown, bool atTop, float rate) {
        BannerState s = states.back();
        s.scaleRate = rate;
        states.push_back(s);
        s.top = atTop;
        states.push_back(s);
        s.viewScale = shown;
        states.push_back(s);
    };
    for (int i = 1; i <= changes; ++i)
        change(i % 2 == 0, i % 3 == 0, 0.5f + float(i % 50) / 100.0f);
    change(true, true, 0.8f);
    return states;
}

// A banner change through the real AppActivity (three native writes) and a reward: the host's
// thread makes no system call of the store's, and the four writes reach the file in one replace
// on the writer's thread.
TEST_F(AppActivityKeys, ABannerChangeAndARewardAreOneReplaceOffTheHostsThread) {
    ASSERT_EQ(registerHostKeyNatives(mainEnv, hostClass), std::size(kHostKeyNatives));
    storetest::WriteWatch watch;
    eng::detail::storeWriteDelay() = std::chrono::minutes(1);
    jmethodID banner = mainEnv->GetStaticMethodID(hostClass, "onBannerChanged", "(ZZF)V");
    jmethodID reward = mainEnv->GetStaticMethodID(hostClass, "onRewardGranted", "()V");
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(reward, nullptr);
    mainEnv->CallStaticVoidMethod(hostClass, banner, jboolean(true), jboolean(false),
                                  jdouble(0.9f));
    mainEnv->CallStaticVoidMethod(hostClass, reward);
    ASSERT_TRUE(jniStillWorks(mainEnv));
    EXPECT_EQ(store().getFloatForKey("scaleRate"), 0.9f);
    EXPECT_TRUE(store().getBoolForKey("viewScale"));
    EXPECT_TRUE(store().getBoolForKey("AllowApplovin"));
    EXPECT_TRUE(watch.threads().empty());
    store().finishWrites();
    ASSERT_EQ(watch.renames(), 1u);
    const BannerState written = bannerStateIn(watch.renamed()[0]);
    EXPECT_EQ(written, (BannerState{0.9f, 0, 1}));
    EXPECT_NE(watch.renamed()[0].find(R"("AllowApplovin": true)"), std::string::npos);
    for (const std::thread::id id : watch.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

// Until the studio's ad SDK is wired in, each host method logs what it would have done.
TEST_F(AppActivityKeys, EachHostMethodRunsItsDefaultThatLogs) {
    JniHostBridge bridge(vm);
    setHostBridge(&bridge);
    jclass log = mainEnv->FindClass("android/util/Log");
    ASSERT_NE(log, nullptr);
    // The android.util.Log used here keeps its latest line in a static field, which lets the test
    // read what the Java method logged.
    jfieldID last = mainEnv->GetStaticFieldID(log, "last", "Ljava/lang/String;");
    struct Case {
        void (*call)();
        std::string_view line;
    };
    const Case cases[] = {
        {host::cacheInterstitial, "D/AppActivity: cacheInterstitial: no ad SDK wired in"},
        {host::showInterstitial, "D/AppActivity: showInterstitial: no ad SDK wired in"},
        {host::ApplovinInterstitial, "D/AppActivity: ApplovinInterstitial: no ad SDK wired in"},
        {host::showMore, "D/AppActivity: showMore: no page of apps wired in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        // Cleared before each call, so a line left by the previous case cannot pass for this one.
        mainEnv->SetStaticObjectField(log, last, nullptr);
        c.call();
        ASSERT_TRUE(jniStillWorks(mainEnv));
        auto line = static_cast<jstring>(mainEnv->GetStaticObjectField(log, last));
        ASSERT_NE(line, nullptr);
        // rfind with position 0 tests for a prefix, so the line may go on after the expected text.
        EXPECT_EQ(keyOf(mainEnv, line).rfind(c.line, 0), 0u) << keyOf(mainEnv, line);
        mainEnv->DeleteLocalRef(line);
    }
    mainEnv->DeleteLocalRef(log);
    // The bridge is a local object, so the global pointer to it is removed before later tests make
    // host calls.
    setHostBridge(nullptr);
}

// A Java thread changes the banner through the real AppActivity while the game runs frames on
// this one: every frame's squeeze is one the host asked for (never height 0, which a frame would
// show if it saw "viewScale" before any "scaleRate"), and the last change shows on the next frame.
TEST_F(AppActivityKeys, HostWritesFromAJavaThreadWhileTheGamesFramesReadTheKeys) {
    ASSERT_EQ(registerHostKeyNatives(mainEnv, hostClass), std::size(kHostKeyNatives));
    storetest::WriteWatch watch;
    eng::detail::storeWriteDelay() = std::chrono::milliseconds(0);  // as many files as it can
    DriverOptions options;
    options.seed = 1;
    options.store = file;
    GameDriver game(options);
    game.frames(2);
    ASSERT_NE(game.sceneLayer(), nullptr);

    jclass writer = mainEnv->FindClass("com/brindlecove/Velmorati/HostWriter");
    ASSERT_NE(writer, nullptr);
    jmethodID start = mainEnv->GetStaticMethodID(writer, "start", "(I)Ljava/lang/Thread;");
    jclass threadClass = mainEnv->FindClass("java/lang/Thread");
    jmethodID isAlive = mainEnv->GetMethodID(threadClass, "isAlive", "()Z");
    jmethodID join = mainEnv->GetMethodID(threadClass, "join", "()V");
    constexpr int kChanges = 300;
    jobject thread = mainEnv->CallStaticObjectMethod(writer, start, jint(kChanges));
    ASSERT_TRUE(jniStillWorks(mainEnv));
    ASSERT_NE(thread, nullptr);
    auto writing = [&] {
        const bool alive = mainEnv->CallBooleanMethod(thread, isAlive);
        return !mainEnv->ExceptionCheck() && alive;
    };

    int frames = 0, squeezed = 0;
    while (writing()) {
        game.frames(1);
        ++frames;
        const float scale = game.sceneLayer()->getScaleY();
        if (scale != 1.0f) {
            ++squeezed;
            EXPECT_GE(scale, 0.5f);
            EXPECT_LT(scale, 1.0f);
        }
    }
    mainEnv->CallVoidMethod(thread, join);
    ASSERT_TRUE(jniStillWorks(mainEnv));
    game.frames(1);
    EXPECT_EQ(game.sceneLayer()->getScaleY(), 0.8f);
    EXPECT_EQ(game.sceneLayer()->getAnchorPoint().y, 0.0f);  // a top banner keeps the bottom edge
    EXPECT_TRUE(store().getBoolForKey("AllowApplovin"));
    store().finishWrites();
    EXPECT_NE(storetest::readFile(file).find(R"("scaleRate": 0.8)"), std::string::npos);
    RecordProperty("frames_during_writes", frames);
    RecordProperty("squeezed_frames", squeezed);
    EXPECT_GT(frames, 0);

    // Every file written meanwhile (by the writer, or by the game's own flushes on this thread)
    // is a moment of the host's writes: the three keys of a banner change as HostWriter made
    // them, whole or begun (the rate first), and the reward only after the last change.
    const std::vector<BannerState> states = hostWriterStates(kChanges);
    const std::vector<std::string> texts = watch.renamed();
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const BannerState seen = bannerStateIn(text);
        EXPECT_NE(std::find(states.begin(), states.end(), seen), states.end());
        if (seen.viewScale == 1) {
            EXPECT_GE(seen.scaleRate, 0.5f) << "never a switch without a rate";
        }
        if (text.find(R"("AllowApplovin": true)") != std::string::npos) {
            EXPECT_EQ(seen, states.back()) << "the reward comes after the last change";
        }
    }
    RecordProperty("files_written", int(texts.size()));
    EXPECT_FALSE(texts.empty());

    mainEnv->DeleteLocalRef(thread);
    mainEnv->DeleteLocalRef(threadClass);
    mainEnv->DeleteLocalRef(writer);
}

}  // namespace
