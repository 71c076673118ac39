// Text labels: their size comes from the font's real metrics, the named font is used when the
// assets have it, a missing or broken one falls back to DejaVu Sans with one log line, and the
// text is drawn as one premultiplied quad in the text colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/Label.h"
#include "engine/Texture.h"
#include "headless/HeadlessRenderer.h"

namespace {

namespace fs = std::filesystem;
// The proportional font labels fall back to. Its different letter widths let the tests tell, from
// sizes alone, which font was really used.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Each test gets its own temporary asset root holding a good monospaced font and a text file
// posing as a font. TearDown puts the earlier root back, since the root is engine-wide state that
// outlives the test.
class LabelTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!fs::exists(kDejaVu) || !fs::exists(kDejaVuMono))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        savedRoot_ = eng::assets::root();
        dir_ = enginetest::freshTempDir();
        // File names unique to this process: the font cache keeps each name's outcome.
        mono_ = "mono-" + std::to_string(getpid()) + ".ttf";
        fs::copy_file(kDejaVuMono, dir_ / mono_);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before a label looks for the file.
        std::ofstream(dir_ / ("broken-" + mono_)) << "this is not a font";
        eng::assets::setRoot(dir_);
    }
    void TearDown() override {
        eng::assets::setRoot(savedRoot_);
        EngineTest::TearDown();
    }
    // Measures text in `mono_` unless another font is named. A refused label gives -1 by -1, which
    // can't be mistaken for the 0 by 0 of an empty text.
    eng::Size size(std::string_view text, float fontSize, const std::string& font = {}) {
        auto* label = eng::Label::createWithTTF(text, font.empty() ? mono_ : font, fontSize);
        return label ? label->getContentSize() : eng::Size{-1, -1};
    }

    fs::path savedRoot_, dir_;
    std::string mono_;
};

TEST_F(LabelTest, SizeGrowsWithTheTextAndTheFontSize) {
    const eng::Size one = size("W", 28), three = size("WWW", 28), big = size("WWW", 56);
    EXPECT_GT(one.width, 0);
    // Three monospaced letters advance three times as far as one; 2.5 leaves room for rounding and
    // for space at the edges.
    EXPECT_GT(three.width, 2.5f * one.width);
    EXPECT_EQ(three.height, one.height) << "one line is one line high";
    // DejaVu's ascent-to-descent is about 1.16 em.
    EXPECT_GE(one.height, 28);
    // At size 28 the expected height is about 1.16 * 28 = 32.5, well inside the accepted 28 to 42.
    EXPECT_LE(one.height, 1.5f * 28);
    // Doubling the smaller label also doubles whatever rounding it carries, so a few units of
    // difference are allowed.
    EXPECT_NEAR(big.width, 2 * three.width, 3);
    EXPECT_NEAR(big.height, 2 * three.height, 3);
    EXPECT_GT(size("W\nW", 28).height, 1.8f * one.height) << "a second line";
    EXPECT_EQ(size("", 28), (eng::Size{0, 0}));
}

TEST_F(LabelTest, NamedFontFromTheAssetsIsUsedNotTheFallback) {
    // Monospaced: narrow and wide letters take the same room; in the proportional fallback they
    // do not.
    eng::log::Capture capture;
    EXPECT_EQ(size("iiii", 28).width, size("mmmm", 28).width);
    EXPECT_FALSE(capture.contains(mono_)) << "no fallback line for a font that is there";
    const std::string missing = "missing-" + mono_;
    // The same two texts now differ in width, which shows that the equality above came from the
    // named font and not from how labels are measured.
    EXPECT_LT(size("iiii", 28, missing).width, size("mmmm", 28, missing).width);
}

TEST_F(LabelTest, MissingOrBrokenFontFallsBackWithOneLogLine) {
    // The first name has no file in the asset root; the second is the text file SetUp wrote. Both
    // must end the same way.
    for (const std::string& font : {"plantc-" + mono_, "broken-" + mono_}) {
        eng::log::Capture capture;
        auto* first = eng::Label::createWithTTF("Om", font, 28);
        // The second label asks for a font that has already failed. It must still get the
        // fallback, but without adding another log line.
        auto* second = eng::Label::createWithTTF("Jai", font, 28);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(first->hasFont());
        EXPECT_GT(first->getContentSize().width, 0) << font;
        int lines = 0;
        // A line counts when it names both the requested font and the one used instead; each match
        // adds 1.
        for (const std::string& line : capture.lines())
            lines += line.find(font) != line.npos && line.find("DejaVuSans.ttf") != line.npos;
        EXPECT_EQ(lines, 1) << font;
    }
}

// The bytes of a font file and the places of its tables, for damaging it on purpose.
struct FontBytes {
    std::vector<unsigned char> bytes;
    // TrueType stores numbers high byte first, so bytes 00 01 00 00 read as 0x00010000. There is
    // no bounds check: four bytes must exist from `i` on.
    uint32_t at(size_t i) const {
        return uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 |
               uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
    }
    // Writes the high byte first, the reverse of `at`, overwriting in place so the file keeps its
    // length. For k = 0 the shift is 24, for k = 3 it is 0.
    void put(size_t i, uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes[i + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    }
    size_t tables() const { return size_t(bytes[4]) << 8 | bytes[5]; }
    // A 12-byte header comes first, then 16 bytes for each table: 20 tables would end at 12 + 320
    // = 332.
    size_t directoryEnd() const { return 12 + 16 * tables(); }
    // Where the directory entry of `tag` is (its offset field is 8 bytes in, its length 12).
    size_t entry(const char* tag) const {
        for (size_t e = 12; e < directoryEnd(); e += 16)
            if (std::equal(tag, tag + 4, bytes.begin() + long(e))) return e;
        // ASSERT macros need a void function, so this records a failure and returns the first
        // entry, leaving the caller an offset inside the directory.
        ADD_FAILURE() << "no table " << tag;
        return 12;
    }
    size_t table(const char* tag) const { return at(entry(tag) + 8); }
};

// Damaged copies of a monospaced font: none crashes; what cannot be drawn falls back to the
// proportional DejaVu Sans with one line saying so and one "broken asset" line; damage FreeType
// reads around (the font still draws every letter) keeps the named font, silently.
TEST_F(LabelTest, DamagedFontsFallBackWithOneLogLineAndNoCrash) {
    std::ifstream in(kDejaVuMono, std::ios::binary);
    // The empty braces become the end-of-stream iterator, so the vector takes in the whole file.
    const FontBytes good{{std::istreambuf_iterator<char>(in), {}}};
    // Stops here if the file could not be read, before `at` indexes into it, and makes sure the
    // cuts to 4096 and 8192 bytes below really shorten it.
    ASSERT_GT(good.bytes.size(), 100000u);
    ASSERT_EQ(good.at(0), 0x00010000u) << "a TrueType file";
    enum Outcome { Fallback, Named };
    struct Case {
        const char* what;
        Outcome outcome;
        std::function<void(FontBytes&)> damage;
    };
    // The bit flips hit high bytes, so values change a lot. In the ascent, 0x40 adds 16384 units,
    // 8 em at DejaVu's 2048 units per em, which turns a line of about 1.16 em into one of about 9.
    // In the table count, 0x80 adds 32768 entries.
    const Case cases[] = {
        {"empty", Fallback, [](FontBytes& f) { f.bytes.clear(); }},
        {"header only", Fallback, [](FontBytes& f) { f.bytes.resize(12); }},
        {"header and table directory only", Fallback,
         [](FontBytes& f) { f.bytes.resize(f.directoryEnd()); }},
        {"truncated to 4 KiB", Fallback, [](FontBytes& f) { f.bytes.resize(4096); }},
        {"truncated to half", Fallback, [](FontBytes& f) { f.bytes.resize(f.bytes.size() / 2); }},
        {"every table's offset past the end", Fallback,
         [](FontBytes& f) {
             // Every directory entry now points 64 bytes beyond the end, while the entries
             // themselves stay readable.
             for (size_t e = 12; e < f.directoryEnd(); e += 16)
                 f.put(e + 8, uint32_t(f.bytes.size()) + 64);
         }},
        {"glyph outlines' offset past the end", Fallback,
         [](FontBytes& f) { f.put(f.entry("glyf") + 8, 0x7ffffff0); }},
        {"glyph outlines' length past the end", Fallback,
         [](FontBytes& f) { f.put(f.entry("glyf") + 12, 0x7fffffff); }},
        {"bit flip in the file's version tag", Fallback, [](FontBytes& f) { f.bytes[0] ^= 0x80; }},
        {"bit flip in the em size", Fallback,
         [](FontBytes& f) { f.bytes[f.table("head") + 18] ^= 0x80; }},
        {"bit flip in the ascent: a line 9 em high", Fallback,
         [](FontBytes& f) { f.bytes[f.table("hhea") + 4] ^= 0x40; }},
        {"bit flip in the table count", Named, [](FontBytes& f) { f.bytes[4] ^= 0x80; }},
        {"bit flip in the character map's offset", Named,
         [](FontBytes& f) { f.bytes[f.entry("cmap") + 8] ^= 0x40; }},
        {"random bytes", Fallback,
         [](FontBytes& f) {
             // A fixed seed gives the same bytes on each run, so a failure can be repeated.
             std::mt19937 gen(7);
             for (unsigned char& b : f.bytes) b = uint8_t(gen());
             f.bytes.resize(8192);
         }},
        {"random bytes after a TrueType header", Fallback,
         [](FontBytes& f) {
             std::mt19937 gen(8);
             // Starting at 4 keeps the version tag, so the file still announces itself as TrueType
             // and the damage begins with the table count.
             for (size_t i = 4; i < f.bytes.size(); ++i) f.bytes[i] = uint8_t(gen());
             f.bytes.resize(8192);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so effects don't add up from one case to the next.
        FontBytes damaged = good;
        c.damage(damaged);
        // The number gives each case its own name. With a shared name, the font cache would answer
        // with the first case's outcome and the later files would go untested.
        const std::string font = "damaged-" + std::to_string(++n) + "-" + mono_;
        std::ofstream(dir_ / font, std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.bytes.data()),
                   std::streamsize(damaged.bytes.size()));
        eng::log::Capture capture;
        auto* narrow = eng::Label::createWithTTF("iiii", font, 28);
        // Comparing this width with the narrow one reveals the font: equal means monospaced, wider
        // means the fallback.
        auto* wide = eng::Label::createWithTTF("mmmm", font, 28);
        ASSERT_NE(narrow, nullptr) << c.what;
        ASSERT_NE(wide, nullptr) << c.what;
        EXPECT_TRUE(narrow->hasFont()) << c.what;
        EXPECT_GT(narrow->getContentSize().width, 0) << c.what;
        int fallbackLines = 0, brokenLines = 0;
        for (const std::string& line : capture.lines()) {
            fallbackLines +=
                line.find(font) != line.npos && line.find("DejaVuSans.ttf") != line.npos;
            brokenLines += line.find("broken asset: " + font) != line.npos;
        }
        if (c.outcome == Fallback) {
            EXPECT_LT(narrow->getContentSize().width, wide->getContentSize().width) << c.what;
            EXPECT_EQ(fallbackLines, 1) << c.what;
            EXPECT_EQ(brokenLines, 1) << c.what;
        } else {
            EXPECT_EQ(narrow->getContentSize().width, wide->getContentSize().width) << c.what;
            // Neither count can be negative, so a sum of 0 means both kinds of line are absent.
            EXPECT_EQ(fallbackLines + brokenLines, 0) << c.what;
        }
        // Whichever font it is, the letters have ink.
        int ink = 0;
        // Steps through the alpha bytes and counts fully opaque pixels, so a picture of the right
        // size with nothing drawn in it fails.
        for (size_t i = 3; i < wide->getTexture()->pixels().size(); i += 4)
            ink += wide->getTexture()->pixels()[i] == 255;
        EXPECT_GT(ink, 20) << c.what;
    }
}

TEST_F(LabelTest, StringAndColourRedrawTheGlyphPicture) {
    auto* label = eng::Label::createWithTTF("Om", mono_, 28);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->typeName(), "Label");
    EXPECT_EQ(label->getAnchorPoint(), (eng::Vec2{0.5f, 0.5f}));
    ASSERT_NE(label->getTexture(), nullptr);
    EXPECT_EQ(label->getContentSize(), label->getTexture()->size());

    const float before = label->getContentSize().width;
    label->setString("Om Namah");
    EXPECT_EQ(label->getString(), "Om Namah");
    EXPECT_GT(label->getContentSize().width, before);
    // Taken after `setString`, because a text of another size may get another texture; the colour
    // change below is compared with this one.
    const eng::Texture* picture = label->getTexture();
    EXPECT_EQ(label->getContentSize(), picture->size());

    const uint64_t version = picture->version();
    label->setTextColor({255, 0, 0, 255});
    EXPECT_EQ(label->getTexture(), picture) << "same size: refilled in place";
    EXPECT_GT(picture->version(), version) << "so a GPU backend uploads it again";
    int ink = 0;
    const std::vector<uint8_t>& px = picture->pixels();
    for (size_t i = 0; i < px.size(); i += 4) {
        // Premultiplied red with alpha 128 is (128, 0, 0, 128), so red equals alpha at soft edges
        // and in empty pixels too.
        ASSERT_EQ(px[i], px[i + 3]) << "red, premultiplied";
        ASSERT_EQ(px[i + 1], 0);
        ASSERT_EQ(px[i + 2], 0);
        ink += px[i + 3] == 255;
    }
    EXPECT_GT(ink, 20) << "the glyphs have solid strokes";
}

TEST_F(LabelTest, IsDrawnAsOneQuadCentredOnItsPosition) {
    eng::HeadlessRenderer renderer({.rasteriseWindow = true});
    eng::Director::get().setRenderer(&renderer);
    auto* label = eng::Label::createWithTTF("MMMM", mono_, 40);
    label->setPosition(512, 384);
    scene->addChild(label);
    step();
    // Detached before the assertions: one that fails returns early, and the director would keep a
    // pointer to a renderer that no longer exists.
    eng::Director::get().setRenderer(nullptr);
    EXPECT_EQ(renderer.lastFrame().quads, 1);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.readPixels(rgba, w, h));
    // Ink lies inside the label's box and about evenly left and right of its centre.
    const eng::Rect box = label->getBoundingBox();
    long left = 0, right = 0, outside = 0;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // The red channel stands for brightness here; zero is taken as background.
            const uint8_t v = rgba[(size_t(row) * size_t(w) + size_t(x)) * 4];
            if (!v) continue;
            // Takes the pixel's centre and turns rows counted from the top into y counted upwards:
            // row 0 becomes h - 0.5, the last row 0.5.
            const eng::Vec2 at{float(x) + 0.5f, float(h - row) - 0.5f};
            if (!box.containsPoint(at)) ++outside;
            (at.x < 512 ? left : right) += v;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(left, 0);
    // The sums are weighted by brightness, so soft edges count in part. The tolerance allows for
    // side bearings and for centres that fall between pixels.
    EXPECT_NEAR(double(left) / double(right), 1.0, 0.2);
}

TEST_F(LabelTest, RefusesFontSizesThatAreNotPositive) {
    EXPECT_EQ(eng::Label::createWithTTF("x", mono_, 0), nullptr);
    EXPECT_EQ(eng::Label::createWithTTF("x", mono_, -3), nullptr);
    // A positive size can be refused too, when it is absurdly large.
    EXPECT_EQ(eng::Label::createWithTTF("x", mono_, 1e9f), nullptr);
}

// A label's picture is its own (no file to read it from again), counted by the picture cache while
// the label lives; once a GPU backend has it, its CPU copy goes, and asking for the pixels again
// draws the same text anew.
TEST_F(LabelTest, ItsPictureIsCountedAndOnceUploadedIsDrawnAgainWhenAsked) {
    eng::TextureCache& cache = eng::TextureCache::get();
    // Other pictures may already be in this shared cache, so the checks compare with these
    // starting values and not with zero.
    const size_t owned = cache.ownedCount();
    const size_t heldBefore = cache.heldBytes().cpu;
    eng::RefPtr<eng::Label> label = eng::Label::createWithTTF("Om Namah", mono_, 24);
    ASSERT_NE(label, nullptr);
    eng::Texture* picture = label->getTexture();
    // A copy, not a reference, because the texture's own pixels are about to be released.
    const std::vector<uint8_t> drawn = picture->pixels();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(cache.ownedCount(), owned + 1);
    EXPECT_EQ(cache.heldBytes().cpu, heldBefore + drawn.size()) << "counted with the others";

    picture->releasePixelsAfterUpload();  // what a GPU backend does once it has uploaded it
    EXPECT_TRUE(picture->pixelsReleased());
    // Checked before `pixels()` is called again, since that call draws the picture anew.
    EXPECT_EQ(cache.heldBytes().cpu, heldBefore) << "its CPU copy is gone";
    EXPECT_EQ(picture->pixels(), drawn) << "drawn again from its text";

    label->setString("Ganesha");
    // Fetched again because the new text may have brought a new texture.
    picture = label->getTexture();
    const std::vector<uint8_t> renamed = picture->pixels();
    picture->releasePixelsAfterUpload();
    EXPECT_EQ(picture->pixels(), renamed) << "the new text, not the old";
    label = nullptr;
    // The pool may still hold a reference from creation, so clearing the pointer alone need not
    // destroy the label; the count is read after both are gone.
    eng::AutoreleasePool::get().drain();
    EXPECT_EQ(cache.ownedCount(), owned) << "forgotten with its label";
}

}  // namespace
