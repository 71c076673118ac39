// The pack's cache: only a changed source is made again, and a fresh build gives the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Pack.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = SOUNDGEN_TESTDATA;
const fs::path kTmp = fs::path(SOUNDGEN_TMP) / "pack";  // each test in a folder of its own

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

soundgen::PackResult build(const fs::path& src, const fs::path& out) {
    soundgen::PackOptions o;
    o.src = src;
    o.out = out;
    o.soundfont = SOUNDGEN_SOUNDFONT;
    o.lame = SOUNDGEN_LAME;
    o.jobs = 2;
    soundgen::PackResult r;
    EXPECT_TRUE(soundgen::buildPack(o, r)) << (r.errors.empty() ? "" : r.errors.front());
    return r;
}

TEST(Pack, OnlyAChangedSourceIsMadeAgainAndAFreshBuildGivesTheSameBytes) {
    const fs::path dir = kTmp / "cache";
    fs::remove_all(dir);
    const fs::path src = dir / "src";
    fs::create_directories(src);
    fs::copy(kData / "src", src, fs::copy_options::recursive);

    soundgen::PackResult first = build(src, dir / "a");
    EXPECT_EQ(first.rendered, 2);  // tiny.mp3 and click.mp3
    EXPECT_EQ(first.names, (std::vector<std::string>{"click.mp3", "tiny.mp3"}));
    const std::string tiny = bytesOf(dir / "a" / "tiny.mp3");
    const std::string click = bytesOf(dir / "a" / "click.mp3");

    soundgen::PackResult again = build(src, dir / "a");
    EXPECT_EQ(again.rendered, 0);
    EXPECT_EQ(again.cached, 2);

    // One note of the score changes: the score is made again, the effect is kept.
    std::string score = bytesOf(src / "tiny.score");
    score.replace(score.find("lead:  S RG"), 11, "lead:  R RG");
    std::ofstream(src / "tiny.score", std::ios::binary) << score;
    soundgen::PackResult changed = build(src, dir / "a");
    EXPECT_EQ(changed.rendered, 1);
    EXPECT_EQ(changed.cached, 1);
    EXPECT_NE(bytesOf(dir / "a" / "tiny.mp3"), tiny);
    EXPECT_EQ(bytesOf(dir / "a" / "click.mp3"), click);

    // The recipe the score strikes changes: both are made again.
    std::string recipe = bytesOf(src / "tiny.recipe");
    recipe.replace(recipe.find("decay=0.3"), 9, "decay=0.4");
    std::ofstream(src / "tiny.recipe", std::ios::binary) << recipe;
    EXPECT_EQ(build(src, dir / "a").rendered, 2);

    // From the same sources, an empty folder gets the same files.
    build(src, dir / "b");
    for (const char* name : {"tiny.mp3", "click.mp3"})
        EXPECT_EQ(bytesOf(dir / "a" / name), bytesOf(dir / "b" / name)) << name;

    // A sound whose source is gone leaves the pack.
    fs::remove(src / "tiny.score");
    soundgen::PackResult gone = build(src, dir / "a");
    EXPECT_EQ(gone.names, (std::vector<std::string>{"click.mp3"}));
    EXPECT_FALSE(fs::exists(dir / "a" / "tiny.mp3"));
}

TEST(Pack, ADamagedScoreStopsThePackWithItsMessage) {
    const fs::path dir = kTmp / "damaged";
    fs::remove_all(dir);
    fs::create_directories(dir / "src");
    fs::copy(kData / "src", dir / "src", fs::copy_options::recursive);
    std::string score = bytesOf(dir / "src" / "tiny.score");
    score.replace(score.find("tempo   120"), 11, "tempo   fast");
    std::ofstream(dir / "src" / "tiny.score", std::ios::binary) << score;
    soundgen::PackOptions o;
    o.src = dir / "src";
    o.out = dir / "out";
    o.soundfont = SOUNDGEN_SOUNDFONT;
    o.lame = SOUNDGEN_LAME;
    soundgen::PackResult r;
    EXPECT_FALSE(soundgen::buildPack(o, r));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "tiny.score:6: tempo takes one number");
}

}  // namespace
