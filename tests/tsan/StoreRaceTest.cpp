// The key-value store shared between threads, under ThreadSanitizer: a host thread writes keys
// (set, and now and then flush) and a second one flushes on its own, while the main thread runs
// headless frames in which a node reads the keys every frame and scales itself by them, the way
// the game's view-scale node does. Any data race, lock-order problem or torn read fails it.
// A plain program (exit status 0 or 1) so that nothing uninstrumented sits between the threads.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Layer.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Renderer.h"
#include "engine/Time.h"

namespace {

int gFailures = 0;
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

}  // namespace

int main() {
    namespace fs = std::filesystem;
    eng::log::setEcho(false);
    const char* root = std::getenv("VEL_TEST_TMP");
    const fs::path folder = fs::path(root ? root : fs::temp_directory_path().c_str()) /
                            ("tsan-store-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    check(store.open(folder / "store.json"), "open");

    NullRenderer renderer;
    eng::Director& director = eng::Director::get();
    director.reset();
    director.setRenderer(&renderer);
    eng::Scene* scene = eng::Scene::create();
    ViewScaleLike* node = ViewScaleLike::create();
    scene->addChild(node);
    director.runWithScene(scene);

    constexpr int kWrites = 2000;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 1; i <= kWrites; ++i) {
            store.setFloatForKey("scaleRate", 0.5f + float(i % 50) / 100.0f);
            store.setBoolForKey("viewScale", i % 2 == 0);
            store.setFloatForKey("generation", float(i));
            if (i % 50 == 0) check(store.flush(), "the host's flush");
        }
        done = true;
    });
    std::thread flusher([&] {
        while (!done) {
            check(store.flush(), "the other flush");
            std::this_thread::yield();
        }
    });
    int frames = 0;
    while (!done || frames < 120) {
        director.mainLoop(eng::fixedFrameLength(director.frames() + 1, 60));
        ++frames;
    }
    host.join();
    flusher.join();
    director.mainLoop(eng::fixedFrameLength(director.frames() + 1, 60));

    check(node->reads >= frames, "the node read the keys every frame");
    check(node->lastGeneration == kWrites, "the last write is seen by the next frame");
    check(node->getScaleX() == 1.0f || node->getScaleX() == store.getFloatForKey("scaleRate"),
          "the scale follows the keys");
    check(store.flush(), "a last flush");
    store.close();
    check(store.open(folder / "store.json"), "the flushed file opens");
    check(store.getFloatForKey("generation") == float(kWrites), "the file holds the last write");
    store.close();
    director.reset();
    fs::remove_all(folder);
    std::printf("%d frames, %d writes: %s\n", frames, kWrites, gFailures ? "FAILED" : "ok");
    return gFailures ? 1 : 0;
}
