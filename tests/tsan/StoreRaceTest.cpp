// The key-value store shared between threads, under ThreadSanitizer: a host thread writes keys
// as the host's native methods do (set, then flushSoon: the store's writer thread writes the
// file) and a second one flushes on its own as the game does, while the main thread runs headless
// frames in which a node reads the keys every frame and scales itself by them, the way the
// game's view-scale node does, and makes the engine's context anew halfway (the store and its
// writer are kept). Every file written, by either writer, is checked to be whole and newer than
// the one before. Any data race, lock-order problem or torn read fails it; the process ends with
// a write still asked, which the store's destruction finishes. A plain program (exit status 0 or
// 1) so that nothing uninstrumented sits between the threads.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Renderer.h"
#include "engine/Time.h"

namespace {

std::atomic<int> gFailures{0};
void check(bool ok, const char* what) {
    if (ok) return;
    ++gFailures;
    std::fprintf(stderr, "FAILED: %s\n", what);
}

class NullRenderer : public eng::Renderer {
  public:
    void beginFrame(eng::Size) override {}
    void submit(const eng::Quad&) override {}
    void fadeOverlay(uint8_t) override {}
    void endFrame() override {}
    void beginTarget(eng::Texture&) override {}
    void endTarget() override {}
    void clearTarget(eng::Texture&, eng::Color4B) override {}
};

// Reads the two keys every frame and shrinks itself by the rate when asked to.
class ViewScaleLike : public eng::Node {
  public:
    static ViewScaleLike* create() { return eng::makeAutoreleased<ViewScaleLike>(); }
    void onEnter() override {
        eng::Node::onEnter();
        scheduleUpdate();
    }
    void update(float) override {
        const eng::KeyValueStore& store = eng::KeyValueStore::get();
        const bool shrink = store.getBoolForKey("viewScale");
        const float rate = store.getFloatForKey("scaleRate", 1.0f);
        const int generation = int(store.getFloatForKey("generation"));
        check(rate == 1.0f || (rate >= 0.5f && rate < 1.0f), "a whole float is read");
        check(generation >= lastGeneration, "writes are seen in order");
        lastGeneration = generation;
        setScale(shrink ? rate : 1.0f);
        ++reads;
    }
    int lastGeneration = 0;
    int reads = 0;
};

// The generation of each file renamed into place, checked as it goes: whole, and never older than
// the file before it.
std::atomic<int> gLastWritten{0};
std::atomic<int> gWrites{0};
int checkedRename(const char* from, const char* to) {
    std::FILE* in = std::fopen(from, "rb");
    std::string text;
    if (in) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        std::fclose(in);
    }
    check(text.ends_with("}\n"), "a whole file is renamed into place");
    const size_t at = text.find("\"generation\": ");
    const int generation = at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 14);
    check(generation >= gLastWritten.load(), "files are written in the order of the map's states");
    gLastWritten = generation;
    ++gWrites;
    return ::rename(from, to);
}

void runScene(eng::Director& director, eng::Renderer& renderer, ViewScaleLike*& node) {
    director.reset();
    director.setRenderer(&renderer);
    eng::Scene* scene = eng::Scene::create();
    node = ViewScaleLike::create();
    scene->addChild(node);
    director.runWithScene(scene);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    eng::log::setEcho(false);
    const char* root = std::getenv("VEL_TEST_TMP");
    const fs::path folder =
        fs::path(root ? root : fs::temp_directory_path().c_str()) /
        "tsan-store";  // the last write lands after main returns: kept till the next run
    fs::remove_all(folder);
    fs::create_directories(folder);
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    check(store.open(folder / "store.json"), "open");
    eng::detail::storeSyscalls().renameFile = &checkedRename;
    eng::detail::storeWriteDelay() = std::chrono::milliseconds(1);

    NullRenderer renderer;
    eng::Director& director = eng::Director::get();
    ViewScaleLike* node = nullptr;
    runScene(director, renderer, node);

    constexpr int kWrites = 2000;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 1; i <= kWrites; ++i) {
            store.setFloatForKey("scaleRate", 0.5f + float(i % 50) / 100.0f);
            store.flushSoon();
            store.setBoolForKey("viewScale", i % 2 == 0);
            store.flushSoon();
            store.setFloatForKey("generation", float(i));
            store.flushSoon();
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    std::thread flusher([&] {
        while (!done) {
            check(store.flush(), "the game's flush");
            check(store.flushIfChanged(), "a flush of what is pending");
            std::this_thread::yield();
        }
    });
    int frames = 0, framesBefore = 0;
    bool restarted = false;
    while (!done || frames < 120) {
        director.mainLoop(eng::fixedFrameLength(director.frames() + 1, 60));
        ++frames;
        if (!restarted && frames >= 60) {
            // A second SDL_main: the engine made anew while the host writes and the store's
            // writer writes.
            framesBefore = node->reads;
            const int seen = node->lastGeneration;
            eng::Context::restart();
            restarted = true;
            check(&eng::KeyValueStore::get() == &store, "the store is kept by a restart");
            runScene(director, renderer, node);
            node->lastGeneration = seen;
        }
    }
    host.join();
    flusher.join();
    director.mainLoop(eng::fixedFrameLength(director.frames() + 1, 60));

    check(restarted, "the context was made anew during the writes");
    check(framesBefore + node->reads >= frames, "the node read the keys every frame");
    check(node->lastGeneration == kWrites, "the last write is seen by the next frame");
    check(node->getScaleX() == 1.0f || node->getScaleX() == store.getFloatForKey("scaleRate"),
          "the scale follows the keys");
    store.finishWrites();
    check(gLastWritten == kWrites, "the writer wrote the last state");
    store.close();
    check(store.open(folder / "store.json"), "the written file opens");
    check(store.getFloatForKey("generation") == float(kWrites), "the file holds the last write");
    director.reset();
    std::printf("%d frames, %d writes, %d files: %s\n", frames, kWrites, gWrites.load(),
                gFailures ? "FAILED" : "ok");
    // One more write asked and not waited for: the store's destruction at exit writes it.
    store.setFloatForKey("generation", float(kWrites + 1));
    store.flushSoon();
    return gFailures ? 1 : 0;
}
