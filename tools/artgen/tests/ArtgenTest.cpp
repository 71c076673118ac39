// The pack made from the small fixture under testdata/render: pictures rendered from their
// sources at the manifest's size (pixels checked), placeholders and tones listed, art folders
// winning in order, and the cache remaking only what changed.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "pack.h"
#include "pngopt.h"

namespace artgen {
namespace {

using Rgba = std::array<int, 4>;

const fs::path kData = ARTGEN_TESTDATA;

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    Rgba at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Image load(const fs::path& path) {
    Image image;
    int n = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &image.w, &image.h, &n, 4);
    if (!pixels) return image;
    image.rgba.assign(pixels, pixels + size_t(image.w) * image.h * 4);
    stbi_image_free(pixels);
    return image;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Rgba hex(unsigned v) {
    return {int(v >> 16), int(v >> 8 & 0xff), int(v & 0xff), 255};
}

class ArtgenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("VEL_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = fs::path(tmp ? tmp : "/tmp") / "artgen" / info->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
        // The sources are copied, so that a test may change them.
        fs::copy(kData / "render" / "src", work_ / "src", fs::copy_options::recursive);
        opt_.manifest = kData / "render" / "manifest";
        opt_.particles = opt_.manifest;
        opt_.sources = work_ / "src";
        opt_.font = ARTGEN_FONT;
        opt_.out = work_ / "pack";
        opt_.jobs = 2;
    }

    // Every picture's file modification time, after setting all of them far in the past: a
    // picture made again afterwards is one whose time moved.
    void ageOutputs() {
        for (const auto& item : fs::directory_iterator(opt_.out))
            if (extensionOf(item.path().filename().string()) == ".png")
                fs::last_write_time(item.path(), fs::file_time_type{});
    }
    std::vector<std::string> remade() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(opt_.out))
            if (extensionOf(item.path().filename().string()) == ".png" &&
                fs::last_write_time(item.path()) != fs::file_time_type{})
                names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path work_;
    Options opt_;
};

TEST_F(ArtgenTest, RendersEachSourceAtTheManifestSize) {
    ASSERT_EQ(generate(opt_), 0);
    const std::map<std::string, std::pair<int, int>> sizes = {
        {"Fill.png", {40, 30}},    {"Stretch.png", {100, 50}}, {"Item1.png", {50, 25}},
        {"Item2.png", {50, 25}},   {"Thumb1.png", {60, 60}},   {"Thumb2.png", {60, 60}},
        {"Frame08.png", {20, 20}}, {"Frame09.png", {20, 20}},  {"Plain.png", {30, 30}}};
    for (const auto& [name, size] : sizes) {
        const Image image = load(opt_.out / name);
        EXPECT_EQ(image.w, size.first) << name;
        EXPECT_EQ(image.h, size.second) << name;
    }
    // The pack the game loads passes the check.
    Options check = opt_;
    check.check = true;
    EXPECT_EQ(artgen::check(check), 0);
}

TEST_F(ArtgenTest, FillDrawsTheVariablesAndIncludesWithTransparentCorners) {
    ASSERT_EQ(generate(opt_), 0);
    const Image fill = load(opt_.out / "Fill.png");
    ASSERT_EQ(fill.w, 40);
    EXPECT_EQ(fill.at(8, 15), hex(0x2a7f9e));   // the body's colour, exactly
    EXPECT_EQ(fill.at(20, 15), hex(0xf6b21a));  // the included mark, from its own variable
    EXPECT_EQ(fill.at(0, 0)[3], 0);             // the rounded corners let the scene show
    EXPECT_EQ(fill.at(39, 29)[3], 0);

    // A 1:1 viewBox on a 2:1 picture is stretched over the whole of it, as the preview does.
    const Image stretch = load(opt_.out / "Stretch.png");
    ASSERT_EQ(stretch.w, 100);
    EXPECT_EQ(stretch.at(20, 1), hex(0xd9412b));
    EXPECT_EQ(stretch.at(80, 48), hex(0x1f2a5a));

    // Family members: their own variables, and {{i}} (a %02d family counts 8 and 9).
    EXPECT_EQ(load(opt_.out / "Item1.png").at(25, 12), hex(0xd9412b));
    EXPECT_EQ(load(opt_.out / "Item2.png").at(25, 12), hex(0x4e9a4b));
    EXPECT_EQ(load(opt_.out / "Frame08.png").at(10, 10), hex(0x888888));
    EXPECT_EQ(load(opt_.out / "Frame09.png").at(10, 10), hex(0x999999));
}

TEST_F(ArtgenTest, ContainPlacesTheItemOnItsCardInsideThePad) {
    ASSERT_EQ(generate(opt_), 0);
    // 60x60 with a pad of 0.1: the 2:1 item fills 48x24 in the middle (y 18..42) over the card.
    for (const auto& [name, colour] :
         {std::pair{"Thumb1.png", 0xd9412bu}, {"Thumb2.png", 0x4e9a4bu}}) {
        const Image thumb = load(opt_.out / name);
        ASSERT_EQ(thumb.w, 60) << name;
        EXPECT_EQ(thumb.at(30, 30), hex(colour)) << name;
        EXPECT_EQ(thumb.at(7, 30), hex(colour)) << name;     // the item reaches the pad's edge
        EXPECT_EQ(thumb.at(4, 30), hex(0xfff4dc)) << name;   // the pad shows the card
        EXPECT_EQ(thumb.at(30, 14), hex(0xfff4dc)) << name;  // above the item: the card
        EXPECT_EQ(thumb.at(30, 46), hex(0xfff4dc)) << name;
        EXPECT_EQ(thumb.at(0, 0)[3], 0) << name;  // the card's rounded corner
    }
    // A viewBox that shows part of a wider drawing: the rest is cut off at the padded box.
    const Image crop = load(opt_.out / "Crop.png");
    ASSERT_EQ(crop.w, 60);
    EXPECT_EQ(crop.at(30, 30), hex(0xd9412b));
    EXPECT_EQ(crop.at(7, 30), hex(0xd9412b));
    EXPECT_EQ(crop.at(4, 30), hex(0xfff4dc));
    EXPECT_EQ(crop.at(56, 30), hex(0xfff4dc));
}

TEST_F(ArtgenTest, ListsTheUndrawnPicturesAndTheTones) {
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(readAll(opt_.out / kPlaceholderList), "Plain.png\n");
    EXPECT_EQ(readAll(opt_.out / kToneList), "Ding.wav\nDong.wav\n");

    // With every picture drawn and a sound rendered elsewhere, both lists shrink.
    const fs::path art = work_ / "art", sounds = work_ / "sounds";
    fs::create_directories(art);
    fs::create_directories(sounds);
    Canvas plain(30, 30);
    const auto png = encodePng(plain, PngOptions{});
    std::ofstream(art / "Plain.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::ofstream(sounds / "Dong.wav", std::ios::binary) << readAll(opt_.out / "Dong.wav");
    opt_.art = {art, sounds};
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(readAll(opt_.out / kPlaceholderList), "");
    EXPECT_EQ(readAll(opt_.out / kToneList), "Ding.wav\n");
    EXPECT_EQ(readAll(opt_.out / "Plain.png").size(), png.size());
}

TEST_F(ArtgenTest, TheFirstArtFolderWins) {
    const fs::path first = work_ / "first", second = work_ / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    std::ofstream(first / "Fill.png") << "first";
    std::ofstream(second / "Fill.png") << "second";
    std::ofstream(second / "Item1.png") << "second";
    opt_.art = {first, second};
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(readAll(opt_.out / "Fill.png"), "first");
    EXPECT_EQ(readAll(opt_.out / "Item1.png"), "second");
}

TEST_F(ArtgenTest, PlaceholderArtIgnoresTheSources) {
    opt_.placeholderArt = true;
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(readAll(opt_.out / kPlaceholderList),
              "Crop.png\nFill.png\nFrame08.png\nFrame09.png\nItem1.png\nItem2.png\nPlain.png\n"
              "Stretch.png\nThumb1.png\nThumb2.png\n");
    EXPECT_EQ(load(opt_.out / "Fill.png").at(2, 2), hex(0x336699));  // the manifest's colour

    // Back to the sources: the placeholders are replaced, not kept from the cache.
    opt_.placeholderArt = false;
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(load(opt_.out / "Fill.png").at(20, 15), hex(0xf6b21a));
}

TEST_F(ArtgenTest, ASecondRunRendersNothingAndAChangeOnlyWhatItTouches) {
    ASSERT_EQ(generate(opt_), 0);
    ageOutputs();
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(remade(), std::vector<std::string>{});

    // A member's colour: that item and the thumb drawn from its members, nothing else.
    std::string index = readAll(opt_.sources / "index.json");
    index.replace(index.find("#4E9A4B"), 7, "#1F2A5A");
    std::ofstream(opt_.sources / "index.json") << index;
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(remade(), (std::vector<std::string>{"Item2.png", "Thumb2.png"}));
    EXPECT_EQ(load(opt_.out / "Thumb2.png").at(30, 30), hex(0x1f2a5a));

    // An included fragment is part of what its pictures are made from.
    ageOutputs();
    std::ofstream(opt_.sources / "parts" / "mark.svgf")
        << R"(<rect x="16" y="11" width="8" height="8" fill="{{mark}}"/>)";
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(remade(), std::vector<std::string>{"Fill.png"});

    // A picture removed from the pack is made again even though nothing else changed.
    ageOutputs();
    fs::remove(opt_.out / "Item1.png");
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(remade(), std::vector<std::string>{"Item1.png"});
}

TEST_F(ArtgenTest, OnlyMakesTheMatchingPicturesAndLeavesTheRest) {
    ASSERT_EQ(generate(opt_), 0);
    ageOutputs();
    fs::remove(opt_.out / "Thumb1.png");
    fs::remove(opt_.out / "Item1.png");
    opt_.only = "Thumb*";
    ASSERT_EQ(generate(opt_), 0);
    EXPECT_EQ(remade(), std::vector<std::string>{"Thumb1.png"});
    EXPECT_FALSE(fs::exists(opt_.out / "Item1.png"));
    EXPECT_EQ(readAll(opt_.out / kPlaceholderList), "Plain.png\n");
}

}  // namespace
}  // namespace artgen
