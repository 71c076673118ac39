// Asset look-up: exact names (blanks and parentheses included) under the root, no name ever
// reaching outside it (dot-dot, absolute, links, NUL), missing files logged once, strict mode
// recording problems, and pictures sized from their file or empty when missing or broken.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PngChunks.h"
#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A valid RGBA PNG of the given size (one zlib stream, no filtering).
std::vector<unsigned char> makePng(uint32_t width, uint32_t height) {
    std::vector<unsigned char> out(pngtest::kSignature, pngtest::kSignature + 8);
    auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
        pngtest::appendChunk(out, type, data);
    };
    // IHDR must be the first chunk and hold 13 bytes: width and height at four bytes each, then
    // the five single bytes appended below.
    std::vector<unsigned char> ihdr;
    pngtest::put32(ihdr, width);
    pngtest::put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk("IHDR", ihdr);
    // Each row takes 1 + 4 * width bytes, so a 37 x 21 picture gives 149 * 21 = 3129 raw bytes. A
    // row without its leading filter byte would shift every later pixel.
    std::vector<unsigned char> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), {200, 100, 50, 255});
    }
    // size works both ways: compress() reads it as the room available and writes back the length
    // used. compressBound() gives the worst case, so the buffer cannot be too small.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<unsigned char> packed(size);
    compress(packed.data(), &size, raw.data(), uLong(raw.size()));
    // Cut to the real length, or the unused tail of the buffer would go into IDAT after the end of
    // the zlib stream.
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// Builds a fresh asset root for each test, next to decoy files that lie just outside it. The root
// and strict flag are shared by the whole process, so SetUp saves both before changing them and
// TearDown puts them back. Tests add files with write() and compare contents through text().
class AssetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::setEcho(false);
        oldRoot_ = eng::assets::root();
        oldStrict_ = eng::assets::strict();
        base_ = enginetest::freshTempDir();
        root_ = base_ / "root";
        fs::create_directories(root_ / "sub dir");
        // The decoys really exist, so a look-up that escaped the root would succeed and be noticed
        // instead of failing as merely missing.
        fs::create_directories(base_ / "outside");
        write(base_ / "secret.txt", "secret");
        write(base_ / "outside" / "secret.txt", "secret");
        write(root_ / "inside.txt", "inside");
        write(root_ / "Button (1).png.txt", "parens");
        write(root_ / "my file.txt", "blank");
        write(root_ / "sub dir" / "a b (2).txt", "nested");
        // A relative link target counts from the folder holding the link, so this one leads to
        // base_/secret.txt. The third link below uses the same rule but stays within the root.
        fs::create_symlink("../secret.txt", root_ / "link-out.txt");
        fs::create_symlink(base_ / "outside", root_ / "dir-out");
        fs::create_symlink("inside.txt", root_ / "alias.txt");
        eng::assets::setRoot(root_);
        eng::assets::setStrict(false);
        // Problems recorded by an earlier test would otherwise show up in this one's list.
        eng::assets::clearProblems();
    }
    void TearDown() override {
        eng::assets::setStrict(oldStrict_);
        eng::assets::clearProblems();
        eng::assets::setRoot(oldRoot_);
        // The root is switched back first, so it does not name a deleted folder. remove_all()
        // deletes links themselves and does not follow them.
        fs::remove_all(base_);
    }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when write() returns.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    static std::string text(const std::string& name) {
        auto bytes = eng::assets::readFile(name);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
    }

    fs::path base_, root_;

  private:
    fs::path oldRoot_;
    bool oldStrict_ = false;
};

TEST_F(AssetsTest, NoNameCanReachOutsideTheRoot) {
    // The s suffix keeps the full length of the names with a NUL. As plain literals they would end
    // at the NUL, and the longer one would become "inside.txt", which does exist.
    const std::string cases[] = {
        "../secret.txt",
        "/etc/passwd",
        (base_ / "secret.txt").string(),  // absolute, outside
        (root_ / "inside.txt").string(),  // absolute, even when it is inside
        "a/../../secret.txt",
        "sub dir/../../secret.txt",
        "sub dir/../inside.txt",  // stays inside, but no dot-dot is taken at all
        "..",
        ".",
        "",
        "link-out.txt",                   // a link leading out
        "dir-out/secret.txt",             // through a linked folder
        "inside.txt\0../../secret.txt"s,  // NUL
        "\0"s,
    };
    for (const std::string& name : cases) {
        // Only the label shown on failure is altered; the calls below get the name with its NUL
        // intact.
        std::string shown = name;
        for (char& ch : shown)
            if (ch == '\0') ch = '0';
        // All three entry points are tried, since a check in one says nothing about the others.
        EXPECT_FALSE(eng::assets::resolve(name).has_value()) << shown;
        EXPECT_FALSE(eng::assets::exists(name)) << shown;
        EXPECT_FALSE(eng::assets::readFile(name).has_value()) << shown;
    }
}

TEST_F(AssetsTest, NamesWithBlanksParenthesesAndLinksInsideTheRootAreFound) {
    struct Case {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        {"inside.txt", "inside"},   {"Button (1).png.txt", "parens"},
        {"my file.txt", "blank"},   {"sub dir/a b (2).txt", "nested"},
        {"./inside.txt", "inside"}, {"alias.txt", "inside"},  // a link that stays inside
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(eng::assets::exists(c.name)) << c.name;
        EXPECT_EQ(text(c.name), c.content) << c.name;
    }
    // A trailing separator on the root makes no difference.
    eng::assets::setRoot(root_.string() + "/");
    EXPECT_EQ(text("sub dir/a b (2).txt"), "nested");
    // Names are exact.
    EXPECT_FALSE(eng::assets::exists("Inside.txt"));
    // A trailing blank is part of the name and is not trimmed off.
    EXPECT_FALSE(eng::assets::exists("inside.txt "));
    EXPECT_FALSE(eng::assets::exists("sub dir")) << "a folder is not a file";
}

TEST_F(AssetsTest, MissingFileIsLoggedOnceAndStrictModeRecordsEveryProblem) {
    {
        // The inner block ends this capture before strict mode is switched on, so the three reads
        // here are judged in normal mode alone.
        eng::log::Capture capture;
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(eng::assets::readFile("nope.txt").has_value());
        int lines = 0;
        for (const std::string& line : capture.lines())
            if (line.find("missing asset: nope.txt") != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(eng::assets::problems().empty()) << "only strict mode records";
    }
    eng::assets::setStrict(true);
    // Two reads of the same name leave one entry, and entries keep the order of first appearance.
    // The refused name is listed just as it was asked for, and reportBroken() adds the name
    // without its reason.
    eng::assets::readFile("gone.txt");
    eng::assets::readFile("gone.txt");
    eng::assets::readFile("../secret.txt");
    eng::assets::reportBroken("bad.png", "not a PNG");
    EXPECT_EQ(eng::assets::problems(),
              (std::vector<std::string>{"gone.txt", "../secret.txt", "bad.png"}));
    eng::assets::clearProblems();
    EXPECT_TRUE(eng::assets::problems().empty());
    // A name with control bytes is logged readably.
    eng::log::Capture capture;
    // A raw newline would split the message over two log lines; it comes out as a question mark.
    eng::assets::readFile("bad\nname.txt");
    EXPECT_TRUE(capture.contains("missing asset: bad?name.txt"));
}

TEST_F(AssetsTest, PictureSizeComesFromItsFileAndMissingOrBrokenGivesAnEmptyPicture) {
    // The texture cache keeps every picture for the process: fresh names on every run.
    static int run = 0;
    const std::string tag = std::to_string(++run);
    // On the first run the names are "Sized (1).png", "missing 1.png" and "broken 1.png". None is
    // contained in another, which the line counting by name below depends on.
    const std::string sizedName = "Sized (" + tag + ").png", missing = "missing " + tag + ".png",
                      broken = "broken " + tag + ".png";
    const auto png = makePng(37, 21);
    // Binary mode matters because the PNG signature itself contains CR and LF bytes, which text
    // mode may translate on some platforms.
    std::ofstream(root_ / sizedName, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    write(root_ / broken, "this is not a picture");

    eng::log::Capture capture;
    eng::RefPtr<eng::Sprite> sized = eng::Sprite::create(sizedName);
    ASSERT_TRUE(sized);
    // Width and height differ, so swapping them would fail here.
    EXPECT_EQ(sized->getContentSize(), (eng::Size{37, 21}));
    for (const std::string& name : {missing, broken}) {
        eng::RefPtr<eng::Sprite> a = eng::Sprite::create(name);
        eng::RefPtr<eng::Sprite> b = eng::Sprite::create(name);  // nothing stops, logged once
        ASSERT_TRUE(a) << name;
        EXPECT_EQ(a->getContentSize(), (eng::Size{0, 0})) << name;
        EXPECT_TRUE(a->getTexture()->empty()) << name;
        int lines = 0;
        // The capture runs across both names, so the lines are picked out by name instead of
        // taking the total.
        for (const std::string& line : capture.lines())
            if (line.find(name) != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1) << name;
    }
    eng::AutoreleasePool::get().drain();
}

}  // namespace
