// The system's urgent app events in a real SDL window (run with the GL smoke test, under
// xvfb-run): going to the background, low memory and termination write the store's pending keys
// before SDL's push of the event returns, whichever thread pushes it, and the application hears
// of them from the loop afterwards, in order; a pause stops the frame being stepped from being
// shown and no frame runs until the way back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SceneApp.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "sdl/SdlPlatform.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What happened, in order, on whichever thread: the application's calls, the pushes, and every
// file the store renamed into place (with the keys of `kKeys` it held).
class Effects {
  public:
    void add(std::string what) {
        std::lock_guard lock(mutex_);
        list_.push_back(std::move(what));
    }
    std::vector<std::string> list() {
        std::lock_guard lock(mutex_);
        return list_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};
Effects* gEffects = nullptr;

constexpr const char* kKeys[] = {"host_1", "host_2", "host_3", "saved_at_exit"};

// "write host_1 host_2": a store file renamed into place, with the keys it holds.
int renameAndNote(const char* from, const char* to) {
    const std::string text = readFile(from);
    std::string what = "write";
    for (const char* key : kKeys)
        if (text.find(std::string("\"") + key + "\": true") != std::string::npos)
            what += std::string(" ") + key;
    gEffects->add(what);
    return ::rename(from, to);
}

// A store file of the test's own with the seam watching its writes, and host writes that only
// an urgent event (or the end) writes: the writer thread's delay is a minute.
class UrgentStore {
  public:
    explicit UrgentStore(const char* name, Effects& effects) {
        const char* root = std::getenv("VEL_TEST_TMP");
        file = fs::path(root && *root ? root : "/tmp") / "desktop-smoke" / name;
        fs::create_directories(file.parent_path());
        fs::remove(file);
        gEffects = &effects;
        saved_ = eng::detail::storeSyscalls();
        eng::detail::storeSyscalls().renameFile = &renameAndNote;
        eng::detail::storeWriteDelay() = 1min;
        eng::KeyValueStore::get().open(file);
    }
    ~UrgentStore() {
        eng::KeyValueStore& store = eng::KeyValueStore::get();
        store.close();
        eng::detail::storeSyscalls() = saved_;
        eng::detail::storeWriteDelay() = eng::KeyValueStore::kDefaultWriteDelay;
        gEffects = nullptr;
        fs::remove(file);
    }
    // As the host writes a key: at once into the map, the file later.
    static void hostWrites(const char* key) {
        eng::KeyValueStore::get().setBoolForKey(key, true);
        eng::KeyValueStore::get().flushSoon();
    }
    fs::path file;

  private:
    eng::detail::StoreSyscalls saved_{};
};

// Runs `perFrame` on each frame (with the frame's number) and notes the application's calls.
class NotingApp : public SceneApp {
  public:
    // Made on the thread that runs the loop.
    NotingApp(Effects& effects, std::function<void(int64_t)> perFrame)
        : SceneApp([this](eng::Scene* scene) {
              scene->schedule([this] { perFrame_(eng::Director::get().frames()); }, 0,
                              eng::Node::kForever, 0, "per frame");
          }),
          effects_(effects),
          perFrame_(std::move(perFrame)) {}
    void applicationDidEnterBackground() override {
        heard("background at frame " + std::to_string(eng::Director::get().frames()));
    }
    void applicationWillEnterForeground() override { heard("foreground"); }
    void applicationDidReceiveMemoryWarning() override {
        heard("low memory");
        ++memoryWarnings;
    }
    void applicationWillTerminate() override {
        heard("terminate");
        eng::KeyValueStore::get().setBoolForKey("saved_at_exit", true);
    }
    std::atomic<int> memoryWarnings{0};

  private:
    void heard(const std::string& what) {
        effects_.add(std::this_thread::get_id() == loop_ ? what : what + " off the loop's thread");
    }

    const std::thread::id loop_ = std::this_thread::get_id();
    Effects& effects_;
    std::function<void(int64_t)> perFrame_;
};

eng::sdl::Options windowOptions() {
    eng::sdl::Options options;
    options.title = "lifecycle";
    options.window = {320, 240};
    const char* gl = std::getenv("VEL_GL");
    if (gl && std::string(gl) == "es2") options.gl = eng::sdl::GlApi::Es2;
    options.fixedStep = true;
    options.seconds = 10;  // a safety net: termination ends each run long before
    return options;
}

void push(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

Uint32 pushForeground(Uint32, void*) {
    SDL_Event e{};
    e.type = SDL_APP_DIDENTERFOREGROUND;
    SDL_PushEvent(&e);
    return 0;
}

// The events pushed from inside a frame, as SDL sends them on its own thread: the keys the host
// set are in the file when the push returns, the application's call comes after, from the loop;
// the frame that was being stepped when the pause came is not shown. Both background events mark
// the pause: the loop goes to the background on SDL_APP_DIDENTERBACKGROUND alone too.
TEST(Lifecycle, UrgentEventsWriteTheStoreBeforeThePushReturnsAndTheAppHearsOfThemAfterInOrder) {
    for (const Uint32 background : {SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND}) {
        SCOPED_TRACE(background == SDL_APP_WILLENTERBACKGROUND ? "will enter background"
                                                               : "did enter background");
        Effects effects;
        UrgentStore store("urgent-store.json", effects);
        std::vector<int64_t> shown;
        NotingApp app(effects, [&](int64_t frame) {
            auto urgent = [&](const char* hostKey, Uint32 type, const char* name) {
                UrgentStore::hostWrites(hostKey);
                effects.add(std::string("push ") + name);
                push(type);
                effects.add("pushed");
            };
            if (frame == 3) urgent("host_1", SDL_APP_LOWMEMORY, "low memory");
            if (frame == 5) {
                urgent("host_2", background, "background");
                SDL_AddTimer(100, &pushForeground, nullptr);  // the way back, from SDL's timer
            }
            if (frame == 8) urgent("host_3", SDL_APP_TERMINATING, "terminating");
        });
        eng::sdl::Options options = windowOptions();
        options.afterFrame = [&] { shown.push_back(eng::Director::get().frames()); };
        EXPECT_EQ(eng::sdl::run(app, options), 0);

        const std::vector<std::string> expected = {
            "push low memory",
            "write host_1",
            "pushed",
            "low memory",
            "push background",
            "write host_1 host_2",
            "pushed",
            "background at frame 5",
            "foreground",
            "push terminating",
            "write host_1 host_2 host_3",
            "pushed",
            "terminate",
            "write host_1 host_2 host_3 saved_at_exit",
        };
        EXPECT_EQ(effects.list(), expected);
        const std::vector<int64_t> frames = {1, 2, 3, 4, 6, 7, 8};
        EXPECT_EQ(shown, frames) << "frame 5 was stepped when the pause came: not shown";
    }
}

// Low memory and termination come from the activity's UI thread on Android, while the loop runs
// frames on SDL's thread: the watch writes the store there, before the push returns, and the
// application still hears of them on the loop's thread.
TEST(Lifecycle, UrgentEventsPushedFromAnotherThreadAreWrittenThereAndHeardByTheLoop) {
    Effects effects;
    UrgentStore store("urgent-thread-store.json", effects);
    std::atomic<bool> started{false};
    NotingApp app(effects, [&](int64_t) { started = true; });
    std::string afterLowMemory, afterTerminating;
    std::thread ui([&] {
        while (!started) std::this_thread::sleep_for(1ms);
        UrgentStore::hostWrites("host_1");
        push(SDL_APP_LOWMEMORY);
        afterLowMemory = readFile(store.file);
        while (app.memoryWarnings == 0) std::this_thread::sleep_for(1ms);
        UrgentStore::hostWrites("host_2");
        push(SDL_APP_TERMINATING);
        afterTerminating = readFile(store.file);
    });
    EXPECT_EQ(eng::sdl::run(app, windowOptions()), 0);
    ui.join();
    EXPECT_NE(afterLowMemory.find("\"host_1\": true"), std::string::npos) << afterLowMemory;
    EXPECT_NE(afterTerminating.find("\"host_2\": true"), std::string::npos) << afterTerminating;
    const std::vector<std::string> list = effects.list();
    const std::vector<std::string> expected = {
        "write host_1",
        "low memory",
        "write host_1 host_2",
        "terminate",
        "write host_1 host_2 saved_at_exit",
    };
    EXPECT_EQ(list, expected);
}

}  // namespace
