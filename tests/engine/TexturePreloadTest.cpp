// Pictures decoded on worker threads: a loaded picture has its header's size at once and its
// pixels later, the very pixels a plain decode gives, however they arrive (collected at a
// frame's start, waited for when read, decoded on the main thread with no workers, there a few
// rows a frame); a preloaded picture is the same whenever load comes (before, during or after
// its decoding); problems are reported once, on load for a file without a usable header and when
// the decoding ends for one whose data is broken; clear() and the cache's end are safe while
// workers decode; a preload list is outside input and read with care; the workers are counted from
// the cores the process may use. A window that holds its frame for pictures on their way draws only
// once they are there, or after its limit of frames.
#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/Image.h"
#include "engine/ImageWriter.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace {
namespace fs = std::filesystem;

class TexturePreloadTest : public ::testing::Test {
  protected:
    void SetUp() override { eng::log::setEcho(false); }

    // A w x h picture whose every pixel differs, half of them translucent (so that
    // premultiplication shows).
    void writePicture(const std::string& name, int w, int h) {
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const uint8_t a = (i / 4) % 2 ? 255 : uint8_t(40 + (i / 4) % 200);
            rgba[i] = uint8_t((i * 7 + name.size()) % 256 * a / 255);
            rgba[i + 1] = uint8_t((i * 13) % 256 * a / 255);
            rgba[i + 2] = uint8_t((i / 4 / size_t(w)) % 256 * a / 255);
            rgba[i + 3] = a;
        }
        ASSERT_TRUE(eng::writePng(root_ / name, w, h, rgba));
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    std::vector<unsigned char> readBack(const std::string& name) {
        std::ifstream in(root_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The pixels a plain decode of the file gives.
    std::vector<uint8_t> decoded(const std::string& name) {
        std::optional<eng::DecodedImage> image = eng::decodePng(readBack(name));
        return image ? image->pixels : std::vector<uint8_t>{};
    }
    // The same picture loaded the ordinary way, by a cache of its own.
    static void expectSameAsPlainLoad(eng::Texture* preloaded, const std::string& name) {
        eng::TextureCache plain;
        eng::Texture* expected = plain.load(name);
        ASSERT_NE(preloaded, nullptr);
        EXPECT_EQ(preloaded->name(), name);
        EXPECT_EQ(preloaded->width(), expected->width()) << name;
        EXPECT_EQ(preloaded->height(), expected->height()) << name;
        EXPECT_TRUE(preloaded->pixels() == expected->pixels()) << name;
    }

    enginetest::TempAssetRoot assets_;
    const fs::path& root_ = assets_.dir();
};

TEST_F(TexturePreloadTest, PreloadedPicturesEqualPlainLoadsWhetherDecodedQueuedOrInFlight) {
    // Big enough that loading right away finds some still queued and some being decoded.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("pic" + std::to_string(i) + ".png");
        writePicture(names.back(), 300 + i * 17, 200 + i * 5);
    }
    {
        SCOPED_TRACE("loaded at once");
        eng::TextureCache cache;
        cache.preload(names);
        for (const auto& name : names) expectSameAsPlainLoad(cache.load(name), name);
        EXPECT_EQ(cache.pendingPreloads(), 0u);
    }
    {
        SCOPED_TRACE("loaded once decoded");
        eng::TextureCache cache;
        cache.preload(names);
        cache.finishPreloads();
        EXPECT_EQ(cache.pendingPreloads(), names.size());
        for (const auto& name : names) expectSameAsPlainLoad(cache.load(name), name);
        EXPECT_EQ(cache.pendingPreloads(), 0u);
        EXPECT_EQ(cache.load(names[0]), cache.load(names[0])) << "loaded once, kept";
    }
}

TEST_F(TexturePreloadTest, ALoadIsSizedAtOnceAndItsPixelsFollowHoweverTheyArrive) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("scene" + std::to_string(i) + ".png");
        writePicture(names.back(), 200 + i * 31, 120 + i * 7);
    }
    struct Case {
        const char* how;
        unsigned workers;
        void (*arrive)(eng::TextureCache&, const std::vector<eng::Texture*>&);
    };
    const Case cases[] = {
        {"collected at frame starts", 2,
         [](eng::TextureCache& cache, const std::vector<eng::Texture*>&) {
             const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             while (cache.picturesOnTheirWay() > 0 && std::chrono::steady_clock::now() < giveUp) {
                 cache.collect();
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
         }},
        {"read before they are decoded", 2,
         [](eng::TextureCache&, const std::vector<eng::Texture*>& textures) {
             for (eng::Texture* t : textures) (void)t->pixels();
         }},
        {"all waited for", 3,
         [](eng::TextureCache& cache, const std::vector<eng::Texture*>&) {
             cache.finishPictures();
         }},
        {"no workers: decoded when read", 0,
         [](eng::TextureCache&, const std::vector<eng::Texture*>& textures) {
             for (eng::Texture* t : textures) (void)t->pixels();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        eng::TextureCache cache;
        cache.setWorkerLimit(c.workers);
        eng::log::Capture capture;
        std::vector<eng::Texture*> textures;
        for (const auto& name : names) textures.push_back(cache.load(name));
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_FALSE(textures[i]->ready()) << "pixels come at a frame's start, not in load";
            EXPECT_EQ(textures[i]->width(), 200 + int(i) * 31);
            EXPECT_EQ(textures[i]->height(), 120 + int(i) * 7);
        }
        EXPECT_EQ(cache.picturesOnTheirWay(), names.size());
        const uint64_t versionBefore = textures[0]->version();
        c.arrive(cache, textures);
        EXPECT_EQ(cache.picturesOnTheirWay(), 0u);
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(textures[i]->ready());
            EXPECT_TRUE(textures[i]->pixels() == decoded(names[i])) << names[i];
            EXPECT_EQ(cache.load(names[i]), textures[i]);
        }
        EXPECT_GT(textures[0]->version(), versionBefore) << "a GPU backend must upload again";
        EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
    }
}

TEST_F(TexturePreloadTest, ASoundHeaderOverBrokenDataIsReportedOnceWhenItsDecodingEnds) {
    writePicture("whole.png", 64, 48);
    std::vector<unsigned char> bytes = readBack("whole.png");
    bytes.resize(bytes.size() / 2);  // the IDAT cut short
    writeFile("cut.png", std::string(bytes.begin(), bytes.end()));
    std::string why;
    ASSERT_FALSE(eng::decodePng(bytes, 4096, why));

    for (bool preloaded : {false, true}) {
        SCOPED_TRACE(preloaded ? "preloaded" : "loaded");
        eng::assets::setRoot(root_);  // the asset layer logs a name anew
        eng::TextureCache cache;
        if (preloaded) cache.preload({"cut.png"});
        eng::log::Capture capture;
        eng::Texture* t = cache.load("cut.png");
        if (!t->ready()) {
            EXPECT_EQ(t->width(), 64) << "sized from its header meanwhile";
            EXPECT_TRUE(capture.lines().empty());
        }
        cache.finishPictures();
        EXPECT_TRUE(t->ready());
        EXPECT_TRUE(t->empty()) << "drawn as nothing, as a missing picture";
        EXPECT_TRUE(t->pixels().empty());
        cache.load("cut.png");
        cache.collect();
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_NE(capture.lines()[0].find("broken asset: cut.png (" + why + ")"), std::string::npos)
            << capture.lines()[0];
    }
}

TEST_F(TexturePreloadTest, WithoutWorkersDecodeForSpreadsPicturesOverFramesRowsAtATime) {
    // The browser's frame loop: no threads, a share of the decoding before each frame.
    for (const char* name : {"one.png", "two.png", "ahead.png"}) writePicture(name, 24, 16);
    eng::TextureCache cache;
    cache.setWorkerLimit(0);
    eng::Texture* one = cache.load("one.png");
    eng::Texture* two = cache.load("two.png");
    cache.preload({"ahead.png"});
    // With no time to spare, a row a call: the first picture is whole after its 16 rows, and no
    // other is begun meanwhile.
    int calls = 0;
    size_t finished = 0;
    while (finished == 0 && calls < 100) {
        finished = cache.decodeFor(0);
        ++calls;
        cache.collect();
        if (finished == 0) {
            EXPECT_FALSE(one->ready() || two->ready()) << "after " << calls;
        }
    }
    EXPECT_EQ(calls, 16) << "one row a call";
    EXPECT_EQ(finished, 1u);
    EXPECT_EQ(int(one->ready()) + int(two->ready()), 1);
    eng::Texture* later = one->ready() ? two : one;
    // Half of the other, then its pixels wanted at once: the rest is decoded there and then.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cache.decodeFor(0), 0u);
    EXPECT_EQ(later->pixels(), decoded(later->name()));
    EXPECT_EQ(cache.decodeFor(60), 1u) << "the preload";
    cache.collect();
    ASSERT_TRUE(one->ready() && two->ready());
    EXPECT_EQ(one->pixels(), decoded("one.png"));
    EXPECT_EQ(two->pixels(), decoded("two.png"));
    EXPECT_EQ(cache.decodeFor(60), 0u);
    EXPECT_TRUE(cache.load("ahead.png")->ready()) << "the preload was decoded, not dropped";
}

// A source whose files arrive when the test says (a browser still downloading the art pack).
class ArrivingSource : public eng::assets::AssetSource {
  public:
    explicit ArrivingSource(std::shared_ptr<const eng::assets::AssetSource> files)
        : files_(std::move(files)) {}
    eng::assets::Read readWhole(std::string_view name, size_t maxBytes) const override {
        return files_->readWhole(name, maxBytes);
    }
    std::optional<std::vector<unsigned char>> readHead(std::string_view name,
                                                       size_t count) const override {
        return files_->readHead(name, count);
    }
    bool exists(std::string_view name) const override { return files_->exists(name); }
    std::optional<uint64_t> size(std::string_view name) const override {
        return files_->size(name);
    }
    std::optional<std::string> locate(std::string_view name) const override {
        return files_->locate(name);
    }
    const fs::path& root() const override { return files_->root(); }
    bool arrived(std::string_view name) const override {
        std::lock_guard lock(mutex_);
        return !late_.count(std::string(name));
    }
    void setLate(const std::string& name, bool late) {
        std::lock_guard lock(mutex_);
        if (late)
            late_.insert(name);
        else
            late_.erase(name);
    }

  private:
    std::shared_ptr<const eng::assets::AssetSource> files_;
    mutable std::mutex mutex_;
    std::set<std::string> late_;
};

TEST_F(TexturePreloadTest, APictureWhoseFileHasNotArrivedWaitsAndIsDecodedOnceItHas) {
    for (const char* name : {"here.png", "late.png", "ahead.png"}) writePicture(name, 40, 24);
    auto source = std::make_shared<ArrivingSource>(eng::assets::makeFileSource(root_));
    struct Case {
        const char* how;
        unsigned workers;
    };
    for (const Case& c :
         {Case{"decoded between frames (no workers)", 0}, Case{"decoded by workers", 2}}) {
        SCOPED_TRACE(c.how);
        source->setLate("late.png", true);
        source->setLate("ahead.png", true);
        eng::assets::setSource(source);
        eng::TextureCache cache;
        cache.setWorkerLimit(c.workers);
        // Until the files arrive, decoding goes on with the others.
        eng::Texture* late = cache.load("late.png");
        eng::Texture* here = cache.load("here.png");
        cache.preload({"ahead.png"});
        EXPECT_EQ(late->width(), 40) << "sized from its header at once";
        auto settle = [&](auto done) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done() && std::chrono::steady_clock::now() < giveUp) {
                if (c.workers == 0) cache.decodeFor(60);
                cache.collect();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        settle([&] { return here->ready(); });
        ASSERT_TRUE(here->ready());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a worker's look again
        if (c.workers == 0) {
            EXPECT_EQ(cache.decodeFor(60), 0u) << "nothing else can go";
        }
        cache.collect();
        EXPECT_FALSE(late->ready()) << "its file has not arrived";
        EXPECT_EQ(cache.picturesOnTheirWay(), 1u);
        // Arrived, it is decoded like any other, and so is the preload.
        source->setLate("late.png", false);
        source->setLate("ahead.png", false);
        settle([&] { return late->ready(); });
        ASSERT_TRUE(late->ready());
        EXPECT_EQ(late->pixels(), decoded("late.png"));
        cache.finishPreloads();
        EXPECT_TRUE(cache.load("ahead.png")->ready()) << "the preload was decoded, not dropped";
        expectSameAsPlainLoad(cache.load("ahead.png"), "ahead.png");
    }
    eng::assets::setRoot(root_);
}

TEST_F(TexturePreloadTest, AFileGoneBeforeItsDecodingIsReportedMissing) {
    writePicture("brief.png", 32, 32);
    eng::TextureCache cache;
    cache.setWorkerLimit(0);  // nothing decodes it before it is read
    eng::log::Capture capture;
    eng::Texture* t = cache.load("brief.png");
    EXPECT_EQ(t->width(), 32);
    fs::remove(root_ / "brief.png");
    EXPECT_TRUE(t->pixels().empty());
    EXPECT_TRUE(t->empty());
    EXPECT_TRUE(capture.contains("missing asset: brief.png"));
}

TEST_F(TexturePreloadTest, MissingAndBrokenPicturesAreReportedOnceOnLoadNotOnPreload) {
    writeFile("broken.png", "\x89PNG\r\n\x1a\n this is no picture");
    writeFile("notes.png", "plain text");
    const std::vector<std::string> bad = {"missing.png", "broken.png", "notes.png"};

    std::vector<std::string> preloadedLines;
    {
        eng::TextureCache cache;
        eng::log::Capture capture;
        cache.preload(bad);
        cache.finishPreloads();
        EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
        for (int round = 0; round < 2; ++round)
            for (const auto& name : bad) {
                eng::Texture* t = cache.load(name);
                EXPECT_TRUE(t->empty()) << name;
                EXPECT_EQ(t->width(), 0);
                EXPECT_EQ(t->height(), 0);
            }
        preloadedLines = capture.lines();
    }
    ASSERT_EQ(preloadedLines.size(), bad.size());
    EXPECT_NE(preloadedLines[0].find("missing asset: missing.png"), std::string::npos);
    EXPECT_NE(preloadedLines[1].find("broken asset: broken.png ("), std::string::npos);

    // The lines a plain load writes (setting the root again lets the asset layer log anew).
    eng::assets::setRoot(root_);
    eng::TextureCache plain;
    eng::log::Capture capture;
    for (const auto& name : bad) plain.load(name);
    EXPECT_EQ(preloadedLines, capture.lines());
}

#if defined(__linux__)
// A process kept to fewer cores than the machine has (taskset, a phone keeping an app on its small
// cores) gets workers for those cores, not for the machine's: on one core, one worker beside the
// frame loop instead of four taking turns with it.
TEST_F(TexturePreloadTest, TheWorkersAreCountedFromTheCoresTheProcessMayUse) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = eng::TextureCache::defaultWorkerLimit();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(pinned, 1u);
    const unsigned usable = unsigned(CPU_COUNT(&saved));
    EXPECT_EQ(eng::TextureCache::defaultWorkerLimit(),
              std::clamp(usable > 1 ? usable - 1 : 1u, 1u, 4u));
}
#endif

TEST_F(TexturePreloadTest, PreloadSkipsNamesLoadedOrAlreadyOnTheirWay) {
    writePicture("a.png", 8, 8);
    writePicture("b.png", 8, 8);
    eng::TextureCache cache;
    eng::Texture* a = cache.load("a.png");
    cache.preload({"a.png", "b.png", "b.png", ""});
    cache.preload({"b.png"});
    EXPECT_EQ(cache.pendingPreloads(), 1u) << "only b.png, once";
    EXPECT_EQ(cache.load("a.png"), a);
    expectSameAsPlainLoad(cache.load("b.png"), "b.png");
    EXPECT_EQ(cache.size(), 2u);
}

TEST_F(TexturePreloadTest, ClearOrTheCachesEndWhilePreloadingIsSafe) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("big" + std::to_string(i) + ".png");
        writePicture(names.back(), 512, 384);
    }
    eng::TextureCache cache;
    cache.preload(names);
    cache.clear();
    EXPECT_EQ(cache.pendingPreloads(), 0u);
    EXPECT_EQ(cache.size(), 0u);
    // Usable again, preloads included.
    cache.preload(names);
    expectSameAsPlainLoad(cache.load(names[3]), names[3]);
    cache.preload(names);
    // The cache ends here with pictures still queued and in flight.
}

TEST_F(TexturePreloadTest, ClearWithLoadedPicturesOnTheirWayIsSafe) {
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("wait" + std::to_string(i) + ".png");
        writePicture(names.back(), 400, 300);
    }
    eng::TextureCache cache;
    for (const auto& name : names) cache.load(name);
    cache.clear();
    EXPECT_EQ(cache.picturesOnTheirWay(), 0u);
    cache.collect();  // nothing left to hand over to textures that are gone
    eng::Texture* again = cache.load(names[0]);
    EXPECT_TRUE(again->pixels() == decoded(names[0]));
    for (const auto& name : names) cache.load(name);
    // The cache ends here with loaded pictures still on their way.
}

TEST_F(TexturePreloadTest, PreloadListTakesOnlyPlainNamesAndAMissingListIsSilent) {
    writePicture("ok one.png", 4, 4);
    writePicture("ok(2).png", 4, 4);
    writeFile("scene.preload",
              "ok one.png\r\n\n../outside.png\n/etc/passwd\nsub/dir.png\nbell\x07.png\n..\n"
              "ok(2).png");
    eng::TextureCache cache;
    {
        eng::log::Capture capture;
        cache.preloadList("nothing.preload");
        cache.preloadList("../nothing.preload");
        EXPECT_EQ(cache.pendingPreloads(), 0u);
        EXPECT_TRUE(capture.lines().empty());
    }
    eng::log::Capture capture;
    cache.preloadList("scene.preload");
    EXPECT_EQ(cache.pendingPreloads(), 2u);
    EXPECT_TRUE(capture.contains("5 unusable names skipped"));
    expectSameAsPlainLoad(cache.load("ok one.png"), "ok one.png");
    expectSameAsPlainLoad(cache.load("ok(2).png"), "ok(2).png");
}

TEST_F(TexturePreloadTest, OversizedOrOverlongListsAreCapped) {
    writeFile("huge.preload", std::string(eng::TextureCache::kMaxListBytes + 1, 'x'));
    std::string many;
    for (size_t i = 0; i < eng::TextureCache::kMaxListNames + 10; ++i)
        many += "n" + std::to_string(i) + ".png\n";
    writeFile("many.preload", many);
    eng::TextureCache cache;
    eng::log::Capture capture;
    cache.preloadList("huge.preload");
    EXPECT_EQ(cache.pendingPreloads(), 0u);
    EXPECT_TRUE(capture.contains("broken asset: huge.preload (file too large)"));
    cache.preloadList("many.preload");
    EXPECT_EQ(cache.pendingPreloads(), eng::TextureCache::kMaxListNames);
    cache.clear();
}

// Takes up every picture offered, as a GPU backend with room for all of them, and says which.
class TakingRenderer : public enginetest::NullRenderer {
  public:
    void prepareTextures(std::vector<eng::Texture*>& arrived) override {
        for (const eng::Texture* t : arrived) taken.push_back(t->name());
        arrived.clear();
    }
    std::vector<std::string> taken;
};

// The window's hold, with the game's own cache and no workers, so that nothing arrives unless
// the test lets it.
class PictureHoldTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::vector<uint8_t> rgba(64 * 64 * 4, 255);
        ASSERT_TRUE(eng::writePng(root_ / "hall.png", 64, 64, rgba));
        ASSERT_TRUE(eng::writePng(root_ / "hall late.png", 64, 64, rgba));
        eng::TextureCache::get().setWorkerLimit(0);
        eng::Director::get().setRenderer(&renderer_);
        eng::Director::get().setHoldForPictures(true);
    }
    void TearDown() override {
        eng::TextureCache::get().finishPictures();  // nothing left on its way for other tests
        eng::TextureCache::get().arrivedPictures().clear();
        eng::Director::get().setHoldForPictures(false);
        eng::Director::get().setRenderer(nullptr);
        eng::TextureCache::get().setWorkerLimit(eng::TextureCache::defaultWorkerLimit());
        EngineTest::TearDown();
    }
    enginetest::TempAssetRoot assets_;
    const fs::path& root_ = assets_.dir();
    TakingRenderer renderer_;
};

TEST_F(PictureHoldTest, AWindowKeepsItsLastFrameUntilANewScenesPicturesAreIn) {
    step(1);
    const int drawnBefore = renderer_.quads;
    eng::Scene* next = eng::Scene::create();
    eng::Sprite* hall = eng::Sprite::create("hall.png");
    next->addChild(hall);
    eng::Director::get().replaceScene(next);
    ASSERT_FALSE(hall->getTexture()->ready());
    for (int frame = 1; frame <= eng::Director::kMaxHeldFrames; ++frame) {
        step(1);
        EXPECT_EQ(eng::Director::get().heldFrames(), frame);
    }
    EXPECT_EQ(renderer_.quads, drawnBefore) << "nothing drawn while held";
    step(1);  // held long enough: drawn, waiting for what it draws
    EXPECT_EQ(eng::Director::get().heldFrames(), 0);
    EXPECT_GT(renderer_.quads, drawnBefore);

    // A scene once shown is not held again: a picture it loads later is waited for when drawn.
    next->addChild(eng::Sprite::create("hall late.png"));
    ASSERT_GT(eng::TextureCache::get().picturesOnTheirWay(), 0u);
    const int drawn = renderer_.quads;
    step(1);
    EXPECT_EQ(eng::Director::get().heldFrames(), 0);
    EXPECT_GT(renderer_.quads, drawn);
}

TEST_F(PictureHoldTest, ANewScenesFrameIsDrawnAtOnceWhenItsPicturesAreIn) {
    eng::Sprite* hall = eng::Sprite::create("hall.png");
    eng::TextureCache::get().finishPictures();
    ASSERT_TRUE(hall->getTexture()->ready());
    eng::Scene* next = eng::Scene::create();
    next->addChild(hall);
    eng::Director::get().replaceScene(next);
    const int drawn = renderer_.quads;
    step(1);  // the renderer takes up the arrived pictures first, then draws
    EXPECT_EQ(eng::Director::get().heldFrames(), 0);
    EXPECT_TRUE(eng::TextureCache::get().arrivedPictures().empty());
    EXPECT_GT(renderer_.quads, drawn);
}

// Building a scene is a long frame already: what the new scene took up waits for the next one.
TEST_F(PictureHoldTest, TheFrameThatBuildsASceneLeavesItsPicturesForTheNextFrame) {
    struct Case {
        const char* picture;
        float fade;  // seconds; 0 replaces at the start of the next frame
    };
    const Case cases[] = {{"built at once.png", 0}, {"built for a fade.png", 0.5f}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba(32 * 32 * 4, 255);
        ASSERT_TRUE(eng::writePng(root_ / c.picture, 32, 32, rgba));
        eng::TextureCache::get().preload({c.picture});
        eng::TextureCache::get().finishPreloads();
        scene->scheduleOnce(
            [&] {
                eng::Scene* next = eng::Scene::create();
                next->addChild(eng::Sprite::create(c.picture));  // decoded ahead: arrives now
                eng::Director::get().replaceScene(next, c.fade);
            },
            0, "build");
        renderer_.taken.clear();
        step(1);  // builds the scene
        EXPECT_TRUE(renderer_.taken.empty()) << c.picture;
        EXPECT_EQ(eng::TextureCache::get().arrivedPictures().size(), 1u) << c.picture;
        const int drawn = renderer_.quads;
        step(1);
        EXPECT_EQ(renderer_.taken, std::vector<std::string>{c.picture});
        EXPECT_EQ(eng::Director::get().heldFrames(), 0) << c.picture << ": all in, shown";
        EXPECT_GT(renderer_.quads, drawn) << c.picture;
        scene = eng::Director::get().getRunningScene();
        step(int(c.fade * 60) + 1);  // past the fade
    }
}

}  // namespace
