// Pictures decoded ahead on worker threads: a preloaded picture is the very picture a plain load
// gives, whenever load comes (before, during or after its decoding); problems are reported when
// the picture is loaded, exactly as without a preload; clear() and the cache's end are safe
// while workers decode; a preload list is outside input and read with care.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/ImageWriter.h"
#include "engine/Log.h"
#include "engine/Texture.h"

namespace {
namespace fs = std::filesystem;

class TexturePreloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::setEcho(false);
        oldRoot_ = eng::assets::root();
        root_ = enginetest::freshTempDir();
        eng::assets::setRoot(root_);
    }
    void TearDown() override { eng::assets::setRoot(oldRoot_); }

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

    fs::path root_;

  private:
    fs::path oldRoot_;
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

}  // namespace
