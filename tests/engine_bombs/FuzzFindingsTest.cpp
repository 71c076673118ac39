// What the fuzzers found, each pinned down by what it must do now. The inputs themselves are
// replayed through the harnesses too (fuzz/regressions/, test fuzz_replay.*); these tests say
// what the right answer is, so that they also fail under a compiler that does not flag the
// undefined behaviour the fuzzers saw.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "PngChunks.h"
#include "ScenarioRunner.h"
#include "engine/Image.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Numbers past an int used to be converted anyway (undefined behaviour, any count at all) and
// a sprite index past an int threw out of the parser; both are now lines that cannot be parsed.
TEST(FuzzFindings, ScenarioNumbersBeyondAnIntAreParseErrorsOnTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"frames 444444444444\n", "scenario:1: expected a frame count within the range of an int"},
        {"wait 1\nframes -3e9\n", "scenario:2: expected a frame count within the range of an int"},
        {"seed 1e10\n", "scenario:1: expected a seed within the range of an int"},
        {"drag 1 2 3 4 1e12\n", "scenario:1: expected a move count within the range of an int"},
        {"tap \"MS_Play.png\"#99999999999\n", "scenario:1: sprite index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ostringstream err;
        EXPECT_EQ(checkScenarioText(c.text, err), 2);
        EXPECT_EQ(err.str().rfind(c.message, 0), 0u) << err.str();
    }
    std::ostringstream err;
    EXPECT_EQ(checkScenarioText("frames 2147483647\ntap \"MS_Play.png\"#2147483647\n", err), 0)
        << err.str();
}

// An empty IDAT before the first one with data made the decoder of the time (stb_image) copy zero
// bytes to a null pointer. The picture decodes as if the empty chunk were not there; cut inside
// that chunk, the file is refused.
TEST(FuzzFindings, AnEmptyFirstIdatDecodesLikeTheFileWithoutIt) {
    Bytes rows;
    for (int y = 0; y < 2; ++y) rows.insert(rows.end(), {0, 255, 0, 0, 255, 0, 0, 255, 128});
    Bytes stream(compressBound(uLong(rows.size())));
    uLongf size = uLongf(stream.size());
    ASSERT_EQ(compress(stream.data(), &size, rows.data(), uLong(rows.size())), Z_OK);
    stream.resize(size);
    Bytes ihdr;
    pngtest::put32(ihdr, 2);
    pngtest::put32(ihdr, 2);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    const auto png = [&](int emptyIdats, bool withData) {
        Bytes out(pngtest::kSignature, pngtest::kSignature + 8);
        pngtest::appendChunk(out, "IHDR", ihdr);
        for (int i = 0; i < emptyIdats; ++i) pngtest::appendChunk(out, "IDAT", {});
        if (withData) {
            pngtest::appendChunk(out, "IDAT", stream);
            pngtest::appendChunk(out, "IEND", {});
        }
        return out;
    };
    const std::optional<eng::DecodedImage> plain = eng::decodePng(png(0, true));
    ASSERT_TRUE(plain);
    for (int empties : {1, 3}) {
        const std::optional<eng::DecodedImage> withEmpty = eng::decodePng(png(empties, true));
        ASSERT_TRUE(withEmpty) << empties;
        EXPECT_EQ(withEmpty->pixels, plain->pixels);
    }
    Bytes cut = png(1, false);
    cut.resize(cut.size() - 3);  // inside the empty chunk's CRC
    std::string why;
    EXPECT_FALSE(eng::decodePng(cut, 4096, why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
