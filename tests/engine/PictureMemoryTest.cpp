// Picture memory: with no budget, a replaced scene's pictures go once it is gone, unless
// something still shows them, a preload list asked for them since, or a kept list names them;
// within a budget, unused pictures stay and go least recently used first once it is passed (a
// preload makes room before it decodes; a picture a scene being built was given stays); the
// low-memory release
// takes every picture nothing shows; the bytes held are counted once per picture wherever its
// pixels are (decoded ahead, in memory, on the GPU); a GPU backend's upload drops the CPU copy of
// a file picture (read again from the file when asked for) and keeps that of a texture made in
// memory; a released picture's GPU copy is released with it; and a picture a node owns (a render
// target's) is counted while the node lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Actions.h"
#include "engine/Assets.h"
#include "engine/Image.h"
#include "engine/ImageWriter.h"
#include "engine/Memory.h"
#include "engine/RenderTexture.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace {
namespace fs = std::filesystem;

// Uploads every picture handed over, as a GPU backend does (keeping its own list of what it
// holds), and records what it is told to release.
class FakeGpu : public enginetest::NullRenderer {
  public:
    void prepareTextures(std::vector<eng::Texture*>& arrived) override {
        for (eng::Texture* t : arrived) {
            held[t] = size_t(t->width()) * size_t(t->height()) * 4;
            t->releasePixelsAfterUpload();
        }
        arrived.clear();
    }
    void releaseTexture(eng::Texture& texture) override {
        released.push_back(texture.name());
        held.erase(&texture);
    }
    size_t gpuBytes(const eng::Texture& texture) const override {
        auto it = held.find(&texture);
        return it == held.end() ? 0 : it->second;
    }
    std::map<const eng::Texture*, size_t> held;
    std::vector<std::string> released;
};

class PictureMemoryTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Each test's own names: the cache is the process's.
        static int run = 0;
        tag_ = "-" + std::to_string(++run) + ".png";
        // The release rules themselves, with no room for unused pictures; the budget's test
        // gives it room.
        eng::TextureCache::get().setBudget(0);
    }
    void TearDown() override {
        eng::TextureCache::get().setBudget(eng::TextureCache::kDefaultBudget);
        eng::TextureCache::get().finishPictures();
        eng::TextureCache::get().arrivedPictures().clear();
        eng::Director::get().setRenderer(nullptr);
        EngineTest::TearDown();
        eng::releaseUnusedPictures();  // nothing of this test's folder stays for the next
    }

    // A picture file of w x h with distinct pixels; returns its name.
    std::string picture(const std::string& stem, int w = 16, int h = 8) {
        const std::string name = stem + tag_;
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 31 + stem.size());
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        EXPECT_TRUE(eng::writePng(root_ / name, w, h, rgba));
        return name;
    }
    void writeList(const std::string& list, const std::vector<std::string>& names) {
        std::ofstream out(root_ / list);
        for (const std::string& n : names) out << n << "\n";
    }
    static bool cached(const std::string& name) { return eng::TextureCache::get().contains(name); }
    static eng::Sprite* show(eng::Node* parent, const std::string& name) {
        eng::Sprite* s = eng::Sprite::create(name);
        parent->addChild(s);
        return s;
    }

    enginetest::TempAssetRoot assets_;
    const fs::path& root_ = assets_.dir();
    std::string tag_;
};

TEST_F(PictureMemoryTest, AReplacedScenesPicturesGoOnceItIsGoneUnlessKeptShownOrWanted) {
    struct Case {
        const char* what;
        float fade;  // seconds; 0 replaces at the next frame
    };
    for (const Case& c : {Case{"replaced at once", 0.0f}, Case{"faded out", 0.5f}}) {
        SCOPED_TRACE(c.what);
        tag_ = std::string("-") + (c.fade > 0 ? "fade" : "now") + tag_;
        const std::string only = picture("only"), both = picture("both"), fresh = picture("fresh"),
                          held = picture("held"), wanted = picture("wanted"),
                          kept = picture("kept");
        writeList("kept.list", {kept});
        writeList("next.list", {wanted});
        eng::TextureCache& cache = eng::TextureCache::get();
        cache.keepList("kept.list");
        eng::Texture* inMemory = enginetest::picture("made in memory", 4, 4);

        eng::Scene* old = eng::Director::get().getRunningScene();
        for (const std::string& name : {only, both, held, wanted, kept}) show(old, name);
        eng::TextureUse hold = cache.load(held);
        cache.preloadList("next.list");  // a scene to come shows `wanted`: it stays till loaded
        EXPECT_EQ(hold->uses(), 2) << "the sprite and the hold";

        eng::Scene* next = eng::Scene::create();
        show(next, both);
        show(next, fresh);
        eng::Director::get().replaceScene(next, c.fade);
        if (c.fade > 0) {
            step(10);
            for (const std::string& name : {only, both, fresh, held, wanted, kept})
                EXPECT_TRUE(cached(name)) << name << ": the old scene is still fading out";
        }
        for (int i = 0; i < 60 && eng::Director::get().isInTransition(); ++i) step(1);
        step(1);
        ASSERT_FALSE(eng::Director::get().isInTransition());
        EXPECT_FALSE(cached(only)) << "shown by the old scene alone";
        for (const std::string& name : {both, fresh, held, wanted, kept})
            EXPECT_TRUE(cached(name)) << name;
        EXPECT_EQ(hold->uses(), 1);

        // Once loaded by the scene it was wanted for, `wanted` goes with that scene like any
        // other; the kept one stays; the low-memory release takes it and the unused hold.
        eng::Scene* third = eng::Scene::create();
        show(third, wanted);
        eng::Director::get().replaceScene(third);
        step(1);
        EXPECT_TRUE(cached(wanted));
        EXPECT_FALSE(cached(both));
        EXPECT_FALSE(cached(fresh));
        eng::Director::get().replaceScene(eng::Scene::create());
        step(1);
        EXPECT_FALSE(cached(wanted));
        EXPECT_TRUE(cached(kept));
        hold = nullptr;
        eng::releaseUnusedPictures();
        EXPECT_FALSE(cached(kept));
        EXPECT_FALSE(cached(held));
        EXPECT_EQ(cache.load("made in memory"), inMemory) << "a texture made in memory stays";
    }
}

TEST_F(PictureMemoryTest, WithinABudgetUnusedPicturesStayAndTheLeastRecentlyUsedGoFirst) {
    eng::TextureCache& cache = eng::TextureCache::get();
    const size_t one = 16 * 8 * 4;  // every picture of this test
    cache.setBudget(cache.budgetedBytes() + 3 * one);
    std::vector<std::string> p;
    for (int i = 0; i < 7; ++i) p.push_back(picture("lru" + std::to_string(i)));
    const auto sceneShowing = [&](std::vector<std::string> names) {
        eng::Scene* next = eng::Scene::create();
        for (const std::string& name : names) show(next, name);
        eng::Director::get().replaceScene(next);
        step(1);
        cache.finishPictures();
    };
    const auto stayed = [&] {
        std::string out;
        for (size_t i = 0; i < p.size(); ++i) out += cached(p[i]) ? char('0' + i) : '.';
        return out;
    };

    // Three scenes, one picture each: all stay, none over the budget.
    for (int i = 0; i < 3; ++i) sceneShowing({p[i]});
    EXPECT_EQ(stayed(), "012....");
    // A fourth passes it: the least recently used goes.
    sceneShowing({p[3]});
    EXPECT_EQ(stayed(), ".123...");
    // Shown again, p1 costs no decoding and is the most recent now: p2 goes for p4.
    const uint64_t decodes = cache.decodes();
    sceneShowing({p[1]});
    EXPECT_EQ(cache.decodes(), decodes) << "a picture coming back within the budget";
    sceneShowing({p[4]});
    EXPECT_EQ(stayed(), ".1.34..");
    EXPECT_LE(cache.budgetedBytes(), cache.budget());

    // A preload makes room before it decodes: two more pictures for a scene to come push out
    // the two least recently used (p3, p1), never the one shown or the ones wanted.
    writeList("next.list", {p[5], p[6]});
    cache.preloadList("next.list");
    EXPECT_EQ(stayed(), "....4..") << "p4 is shown; p5 and p6 are on their way";
    cache.finishPreloads();
    EXPECT_LE(cache.budgetedBytes(), cache.budget());
    sceneShowing({p[5], p[6]});
    EXPECT_EQ(stayed(), "....456");

    // Over the budget inside one scene, a picture handed to the scene being built stays valid:
    // only pictures last used before the scene change go, and none is left.
    cache.setBudget(cache.budgetedBytes() - one);
    eng::Texture* built = cache.load(p[0]);  // raw pointer, no use held yet
    cache.load(p[1]);
    EXPECT_TRUE(cached(p[0]));
    EXPECT_EQ(built->size(), (eng::Size{16, 8}));
    EXPECT_EQ(stayed().substr(0, 2), "01");

    // Low memory takes every unused picture, the budget aside.
    eng::releaseUnusedPictures();
    EXPECT_EQ(stayed(), ".....56") << "the running scene shows p5 and p6";
}

// A looping animation in the scene faded in holds the frames it has shown: the scene change that
// ends the fade leaves them, so the next lap does not load and decode them again.
TEST_F(PictureMemoryTest, AnAnimationKeepsTheFramesItHasShownOverTheEndOfAFade) {
    const std::vector<std::string> frames = {picture("lap1"), picture("lap2"), picture("lap3")};
    eng::Scene* next = eng::Scene::create();
    eng::Sprite* flame = show(next, frames[0]);
    flame->runAction(eng::RepeatForever::create(eng::Animate::create(frames, 0.1f)));
    eng::Director::get().replaceScene(next, 0.5f);
    for (int i = 0; i < 60 && eng::Director::get().isInTransition(); ++i) step(1);
    step(1);
    ASSERT_FALSE(eng::Director::get().isInTransition());
    for (const std::string& name : frames) EXPECT_TRUE(cached(name)) << name;
}

TEST_F(PictureMemoryTest, LowMemoryTakesEveryPictureNothingShowsAndThePreloadsToo) {
    const std::string shown = picture("shown"), unused = picture("unused"),
                      ahead = picture("ahead");
    writeList("ahead.list", {ahead});
    eng::TextureCache& cache = eng::TextureCache::get();
    cache.preloadList("ahead.list");
    cache.finishPreloads();
    eng::Sprite* sprite = show(scene, shown);
    eng::TextureCache::get().load(unused);
    ASSERT_EQ(cache.pendingPreloads(), 1u);

    eng::releaseUnusedPictures();
    EXPECT_TRUE(cached(shown));
    EXPECT_FALSE(cached(unused));
    EXPECT_EQ(cache.pendingPreloads(), 0u);
    EXPECT_EQ(sprite->getTexture(), cache.load(shown)) << "the shown one is the same texture";
    // What was let go comes back from its file when asked for again.
    eng::Texture* again = cache.load(ahead);
    cache.finishPictures();
    EXPECT_EQ(again->size(), (eng::Size{16, 8}));
    EXPECT_FALSE(again->pixels().empty());
}

TEST_F(PictureMemoryTest, BytesAreCountedOncePerPictureWhereverItsPixelsAre) {
    FakeGpu gpu;
    eng::Director::get().setRenderer(&gpu);
    eng::TextureCache& cache = eng::TextureCache::get();
    const eng::PictureBytes before = cache.heldBytes();
    const std::string ahead = picture("ahead", 20, 10), loaded = picture("loaded", 30, 10);
    writeList("ahead.list", {ahead});
    const auto held = [&] {
        eng::PictureBytes now = cache.heldBytes();
        return eng::PictureBytes{now.cpu - before.cpu, now.gpu - before.gpu};
    };

    cache.preloadList("ahead.list");
    cache.finishPreloads();
    EXPECT_EQ(held().cpu, 20u * 10 * 4) << "decoded ahead";
    EXPECT_EQ(held().gpu, 0u);

    eng::Sprite* a = show(scene, ahead);
    eng::Sprite* b = show(scene, loaded);
    cache.finishPictures();
    EXPECT_EQ(held().cpu, (20u + 30u) * 10 * 4) << "taken by a load, not counted twice";
    const std::vector<uint8_t> pixels = b->getTexture()->pixels();

    step(1);  // the backend takes them up: the CPU copies go, the GPU ones count
    EXPECT_EQ(held().cpu, 0u);
    EXPECT_EQ(held().gpu, (20u + 30u) * 10 * 4);
    EXPECT_TRUE(b->getTexture()->pixelsReleased());
    const uint64_t version = b->getTexture()->version();

    // Something reading pixels after all gets the very same ones back from the file.
    EXPECT_TRUE(b->getTexture()->pixels() == pixels);
    EXPECT_EQ(b->getTexture()->version(), version) << "not uploaded again for it";
    EXPECT_EQ(held().cpu, 30u * 10 * 4);

    // A texture made in memory has no file to come back from: it keeps its CPU copy.
    eng::Texture* made = enginetest::picture("memory" + tag_, 8, 8);
    made->releasePixelsAfterUpload();
    EXPECT_FALSE(made->pixelsReleased());
    EXPECT_EQ(made->pixels().size(), 8u * 8 * 4);
    // Nor does a picture told to keep it.
    a->getTexture()->setKeepPixels(true);
    EXPECT_FALSE(a->getTexture()->pixels().empty());
    a->getTexture()->releasePixelsAfterUpload();
    EXPECT_FALSE(a->getTexture()->pixelsReleased());

    // The per-picture figures add up to the total.
    eng::PictureBytes sum;
    for (const auto& [name, bytes] : cache.heldBytesByPicture()) sum += bytes;
    EXPECT_EQ(sum.total(), cache.heldBytes().total());

    // Released pictures release their GPU copies; the bytes go with them.
    eng::Director::get().replaceScene(eng::Scene::create());
    step(1);
    std::sort(gpu.released.begin(), gpu.released.end());
    EXPECT_EQ(gpu.released, (std::vector<std::string>{ahead, loaded}));
    EXPECT_EQ(held().total(), 8u * 8 * 4) << "only the texture made in memory";
}

// A render target's picture belongs to its node, not to the cache: counted while the node lives
// (its CPU pixels, and what the GPU holds of it), forgotten when it goes.
TEST_F(PictureMemoryTest, APictureANodeOwnsIsCountedWhileTheNodeLives) {
    FakeGpu gpu;
    eng::Director::get().setRenderer(&gpu);
    eng::TextureCache& cache = eng::TextureCache::get();
    const eng::PictureBytes before = cache.heldBytes();
    const size_t owned = cache.ownedCount();
    eng::RefPtr<eng::RenderTexture> target = eng::RenderTexture::create(8, 4);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(cache.ownedCount(), owned + 1);
    EXPECT_EQ(cache.heldBytes().cpu - before.cpu, 8u * 4 * 4);
    std::vector<eng::Texture*> uploaded{target->getTexture()};
    gpu.prepareTextures(uploaded);
    EXPECT_EQ(cache.heldBytes().gpu - before.gpu, 8u * 4 * 4) << "its GPU copy counts too";
    EXPECT_FALSE(target->getTexture()->pixelsReleased()) << "nothing to make it again from";
    bool listed = false;
    for (const auto& [name, bytes] : cache.heldBytesByPicture())
        listed |= name == target->getTexture()->name() && bytes.total() == 2u * 8 * 4 * 4;
    EXPECT_TRUE(listed) << "listed by its name";
    target = nullptr;
    eng::AutoreleasePool::get().drain();
    EXPECT_EQ(cache.ownedCount(), owned);
    EXPECT_EQ(cache.heldBytes().total(), before.total());
}

TEST_F(PictureMemoryTest, AUseLetGoAfterItsTextureIsGoneHarmsNothing) {
    const std::string name = picture("short-lived");
    eng::TextureUse use;
    {
        eng::TextureCache own;
        use = own.load(name);
        EXPECT_EQ(use->uses(), 1);
        eng::TextureUse copy = use;
        EXPECT_EQ(copy->uses(), 2);
    }               // the cache and its textures end first
    use = nullptr;  // AddressSanitizer would stop here if the count lived in the texture alone
    SUCCEED();
}

}  // namespace
