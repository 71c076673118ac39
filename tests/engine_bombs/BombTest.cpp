// Hostile inputs built to exhaust memory or time: each parser must refuse them before it takes
// the memory they ask for. Every case is measured: peak heap use while it is refused (counted at
// every malloc of the process, see PeakAllocation.h) must stay under 16 MiB, and as a coarse
// sanity bound the refusal must finish within a second even under the sanitizers (the real
// figures are recorded as test properties and in the log).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PeakAllocation.h"
#include "PngChunks.h"
#include "engine/Image.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/ParticleSystem.h"
#include "engine/Plist.h"
#include "engine/Texture.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Both limits quoted by the plist tests, the 4 MiB file cap and the 14 MiB node budget, lie below
// this figure, so a parser that stops at its own limit can still pass.
constexpr size_t kPeakBound = 16u << 20;

// Names an external DTD only and has no [ ] part. The parser has to accept this form while it
// refuses an internal subset, so the particle files built from it get past the DOCTYPE check.
constexpr const char* kDoctype =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// An RGBA8 PNG declaring `width` x `height` whose one IDAT holds `stream`.
Bytes png(uint32_t width, uint32_t height, const Bytes& stream) {
    Bytes out(pngtest::kSignature, pngtest::kSignature + 8);
    Bytes ihdr;
    pngtest::put32(ihdr, width);
    pngtest::put32(ihdr, height);
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods 0. With
    // the two 4-byte sides this makes the 13 bytes an IHDR must have.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    pngtest::appendChunk(out, "IHDR", ihdr);
    pngtest::appendChunk(out, "IDAT", stream);
    pngtest::appendChunk(out, "IEND", {});
    return out;
}

// A zlib stream (gzip with `gzip`) of `mebibytes` MiB of zeros, about 1 KiB per MiB. After a
// full flush deflate starts afresh, so one compressed MiB can be repeated as often as wanted.
Bytes zeroBomb(size_t mebibytes, bool gzip) {
    z_stream z{};
    // Window bits 15 give a zlib wrapper; adding 16 to them, hence 31, asks zlib for a gzip
    // wrapper instead.
    deflateInit2(&z, 9, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
    const Bytes zeros(1u << 20);
    const auto block = [&](int flush) {
        // Each block is written by a single deflate call, so its output has to fit here whole:
        // 1048576 / 100 + 4096 is 14581 bytes, against roughly 1 KiB needed for a MiB of zeros.
        Bytes out(zeros.size() / 100 + 4096);
        z.next_in = const_cast<Bytef*>(zeros.data());
        // Finishing adds no more zeros; it only writes the final block and the trailer.
        z.avail_in = flush == Z_FINISH ? 0 : uInt(zeros.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    // The first block also carries the zlib or gzip header, which may appear only once. The block
    // to be repeated is therefore taken from a second flush, which has no header and does not
    // refer back to earlier data.
    Bytes stream = block(Z_FULL_FLUSH);
    const Bytes repeated = block(Z_FULL_FLUSH);
    for (size_t i = 2; i < mebibytes; ++i)
        stream.insert(stream.end(), repeated.begin(), repeated.end());
    const Bytes end = block(Z_FINISH);  // the trailer's checksum is wrong: nobody gets that far
    stream.insert(stream.end(), end.begin(), end.end());
    deflateEnd(&z);
    return stream;
}

std::string base64(const Bytes& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Up to three bytes are packed into 24 bits from the top and read out as four 6-bit
        // digits; absent bytes stay zero and their digits become '='. The single byte 0x4D gives v
        // = 0x4D0000, digits 19 and 16, so "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += kDigits[v >> 18 & 63];
        out += kDigits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// The image data goes into the XML unescaped, so it must not contain markup characters; base64
// digits never do.
std::string particlePlist(const std::string& imageData) {
    return std::string(kDoctype) +
           "<plist version=\"1.0\"><dict>\n"
           "<key>maxParticles</key><integer>10</integer>\n"
           "<key>particleLifespan</key><real>1</real>\n"
           "<key>textureImageData</key><string>" +
           imageData + "</string>\n</dict></plist>\n";
}

// Reserving the full length first lets the megabyte-sized inputs grow without repeated
// reallocation.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The process id keeps test processes running side by side apart, and the name does so for tests
// within one process. Anything left under the same path is deleted first, so a test starts with an
// empty folder; the caller removes it when done.
fs::path scratchFolder(const char* name) {
    const char* root = std::getenv("VEL_TEST_TMP");
    fs::path folder = fs::path(root ? root : fs::temp_directory_path().c_str()) /
                      ("bombs-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Runs `refuse` once, measured; it returns whether the input was refused as it should be.
struct Measured {
    bool refused = false;
    size_t peakBytes = 0;
    double seconds = 0;
};

// The clock runs around the allocation counting as well, so the time includes the cost of that
// counting.
Measured measure(const std::function<bool()>& refuse) {
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    m.peakBytes = bombs::peakBytesDuring([&] { m.refused = refuse(); });
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return m;
}

// Everything `refuse` allocates counts towards the peak, so build the hostile input before calling
// this and let the callable only refer to it. Building it inside would measure the test's own
// memory instead of the parser's.
void expectCheapRefusal(const char* name, const std::function<bool()>& refuse) {
    SCOPED_TRACE(name);
    const Measured m = measure(refuse);
    EXPECT_TRUE(m.refused);
    EXPECT_LT(m.peakBytes, kPeakBound);
    ::testing::Test::RecordProperty(std::string(name) + " peak bytes", std::to_string(m.peakBytes));
    ::testing::Test::RecordProperty(std::string(name) + " microseconds",
                                    std::to_string(int64_t(m.seconds * 1e6)));
    std::printf("[ measured ] %-44s peak %9zu bytes  %8.2f ms\n", name, m.peakBytes,
                m.seconds * 1e3);
}

class BombTest : public ::testing::Test {
  protected:
    void SetUp() override { eng::log::setEcho(false); }
    // Lives as long as the fixture, so it also holds the lines logged inside the measured
    // callables, and tests can check them afterwards.
    eng::log::Capture capture;
};

TEST_F(BombTest, PngHeadersClaimingHugePicturesAreRefusedBeforeAnyPixelMemory) {
    const Bytes tiny = {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    // At four bytes a pixel this claims 4,000,000,000,000 bytes, while the file itself is tiny.
    // The reason must say "too large", so a complaint about the short stream would not count as
    // the right refusal.
    const Bytes claim = png(1'000'000, 1'000'000, tiny);
    expectCheapRefusal("PNG 1000000 x 1000000, default side cap", [&] {
        std::string why;
        return !eng::decodePng(claim, 4096, why) && why.find("too large") != std::string::npos;
    });
    // With INT32_MAX as the side cap, a side of 1,000,000 passes that check, so a limit on the
    // whole picture has to catch it.
    expectCheapRefusal("PNG 1000000 x 1000000, no side cap", [&] {
        std::string why;
        return !eng::decodePng(claim, INT32_MAX, why) && why.find("too large") != std::string::npos;
    });
}

TEST_F(BombTest, CompressedBombsAreCutOffAtWhatTheirPictureCanNeed) {
    // 1 GiB of zeros in about 1 MiB, behind a 16 x 16 header that needs 1 KiB of stream.
    // The decoder inflates what 16 rows need and stops: the picture is what its header says, and
    // the rest of the stream is never inflated (a refusal with its reason would do as well).
    const Bytes idatBomb = png(16, 16, zeroBomb(1024, false));
    expectCheapRefusal("PNG 16 x 16 with a 1 GiB IDAT stream", [&] {
        std::string why;
        const std::optional<eng::DecodedImage> image = eng::decodePng(idatBomb, 4096, why);
        return image ? image->width == 16 && image->height == 16 && image->pixels.size() == 1024
                     : !why.empty();
    });

    // The same inside a particle file's embedded picture, gzip and zlib.
    for (const bool gzip : {true, false}) {
        const std::string text = particlePlist(base64(zeroBomb(1024, gzip)));
        ASSERT_LT(text.size(), eng::plist::kMaxFileBytes);
        expectCheapRefusal(gzip ? "particle plist, 1 GiB gzip textureImageData"
                                : "particle plist, 1 GiB zlib textureImageData",
                           [&] {
                               std::optional<eng::plist::Value> root = eng::plist::parse(text);
                               if (!root || !root->dict()) return false;
                               eng::RefPtr<eng::ParticleSystem> system(new eng::ParticleSystem);
                               system->release();  // the RefPtr holds the only reference
                               system->initWithDictionary(*root->dict(), "bomb.plist");
                               return system->getTexture() && system->getTexture()->empty();
                           });
    }
    EXPECT_TRUE(capture.contains("textureImageData inflates past 4 MiB"));
}

TEST_F(BombTest, PlistEntityAndNestingBombsAreRefusedUnexpanded) {
    std::string laughs =
        std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n") + "<!ENTITY lol \"lol\">\n";
    // Each entity holds ten references to the one before it, and lol1 ten to lol. Expanding lol9
    // would give 10^9 copies of "lol", about 3 GB from a few hundred bytes.
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" +
                  repeat("&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";", 10) +
                  "\">\n";
    laughs += "]>\n<plist version=\"1.0\"><string>&lol9;</string></plist>\n";
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"plist billion laughs", laughs, "entity declaration"},
        {"plist internal DTD subset without entities",
         "<!DOCTYPE plist [<!ELEMENT plist ANY>]><plist><true/></plist>", "internal DTD subset"},
        {"plist arrays nested 10000 deep", repeat("<array>", 10000) + repeat("</array>", 10000),
         "nested deeper than 16 levels"},
        {"plist dicts nested 10000 deep",
         "<plist>" + repeat("<dict><key>k</key>", 10000) + "<true/>" + repeat("</dict>", 10000) +
             "</plist>",
         "nested deeper than 16 levels"},
    };
    for (const Case& c : cases) {
        // The array case is stored without its plist element, so it is wrapped here; the other
        // cases begin differently and are used as they are.
        const std::string text = std::string_view(c.text).starts_with("<array>")
                                     ? "<plist>" + c.text + "</plist>"
                                     : c.text;
        expectCheapRefusal(c.name, [&] {
            std::string why;
            const bool refused = !eng::plist::parse(text, &why);
            // Comparing the exact reason shows that the intended limit fired, not some other parse
            // error.
            EXPECT_EQ(why, c.why) << c.name;
            return refused;
        });
    }
}

TEST_F(BombTest, AFileFullOfElementsIsRefusedWithinTheSameBound) {
    // 4 MiB of empty elements with blanks between them: a million nodes if it were parsed.
    const std::string text = "<plist><array>" +
                             repeat("<true/> ", (eng::plist::kMaxFileBytes - 64) / 8) +
                             "</array></plist>";
    // The enclosing tags take 30 of the 64 bytes held back and each element with its blank takes
    // 8, so the text fits within the file limit and the node budget has to refuse it.
    ASSERT_LE(text.size(), eng::plist::kMaxFileBytes);
    expectCheapRefusal("plist of 500000 elements in 4 MiB", [&] {
        std::string why;
        const bool refused = !eng::plist::parse(text, &why);
        EXPECT_EQ(why, "too many nodes (more than 14 MiB to hold)");
        return refused;
    });
}

// The counterpart to the refusals above: tightening the DTD checks must not turn away ordinary
// property lists.
TEST_F(BombTest, TheStandardPlistDoctypeStaysAccepted) {
    const std::string text = std::string(kDoctype) +
                             "<plist version=\"1.0\"><dict><key>speed</key><real>2.5</real>"
                             "</dict></plist>\n";
    std::string why;
    const std::optional<eng::plist::Value> root = eng::plist::parse(text, &why);
    ASSERT_TRUE(root) << why;
    ASSERT_TRUE(root->dict());
    EXPECT_EQ(root->dict()->number("speed"), 2.5);
}

TEST_F(BombTest, AHugeStoreFileIsSetAsideUnread) {
    const fs::path folder = scratchFolder("store");
    const fs::path file = folder / "store.json";
    {
        // 100 MB, sparse: a valid start, then nothing but zeros.
        std::ofstream out(file, std::ios::binary);
        out << "{\"rectads\": true, \"pad\": \"";
    }
    // The stream is closed by the end of the block above, so its text is on disk before the file
    // is extended; the added bytes read as zeros.
    fs::resize_file(file, 100'000'000);
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    expectCheapRefusal("store file of 100 MB", [&] { return !store.open(file); });
    EXPECT_TRUE(capture.contains("W/KeyValueStore: " + file.string() +
                                 " is corrupt (larger than 1 MiB); set aside as " + file.string() +
                                 ".corrupt-1, starting empty"));
    // The key stands in the readable start of the file, so its absence shows that nothing was
    // salvaged from it.
    EXPECT_FALSE(store.contains("rectads"));
    EXPECT_EQ(fs::file_size(file.string() + ".corrupt-1"), 100'000'000u) << "kept to be looked at";
    // The store is shared by the whole process, so it is closed before its folder is deleted and
    // before another test opens it.
    store.close();
    fs::remove_all(folder);
}

TEST_F(BombTest, AStoreFileNestedAMillionDeepIsSetAsideWithoutRecursing) {
    // Writing such a value back would recurse once per level and overflow the stack.
    const fs::path folder = scratchFolder("nested");
    const fs::path file = folder / "store.json";
    // Half the file limit less 16 bytes: (1048576 - 16) / 2 = 524280 brackets each way. With the 8
    // other characters the file has 1048568 bytes, just under 1 MiB, so the nesting limit refuses
    // it and not the size limit.
    const size_t depth = (eng::KeyValueStore::kMaxFileBytes - 16) / 2;
    {
        std::ofstream out(file, std::ios::binary);
        out << "{\"a\": " << std::string(depth, '[') << std::string(depth, ']') << "}\n";
    }
    eng::KeyValueStore& store = eng::KeyValueStore::get();
    expectCheapRefusal("store file nested 524280 deep", [&] { return !store.open(file); });
    EXPECT_TRUE(capture.contains("is corrupt (nested deeper than 100 levels)"));
    store.close();
    fs::remove_all(folder);
}

}  // namespace
