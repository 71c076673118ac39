// PNG decoding of the built art pack with three decoders, to choose between them: stb_image,
// Debian's libspng (with its checksums checked, as by default, and not, as stb_image does not)
// and libpng; and the engine's own decodePng (libspng a row at a time, palette pictures through
// a premultiplied palette, with its allocation caps). Every decoder makes RGBA8 pixels, top row
// first, into memory it allocates per picture. Before timing, each decoder's pixels are compared
// with stb_image's, and the pictures that differ are counted (`differ`).
//
//     png_bench                                 # the art pack of the build (VEL_ART_DIR)
//     GLIBC_TUNABLES=glibc.malloc.trim_threshold=131072 png_bench   # the allocator as the game
//                                               # sets it: every picture in fresh memory
//     VEL_ART_DIR=some/folder png_bench --benchmark_filter=Largest
//
// Pictures: every *.png of the folder; "Largest" is the one with the most pixels.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include "StbWarnings.h"
VEL_STB_BEGIN
#include <stb/stb_image.h>
VEL_STB_END

namespace {

struct Picture {
    std::string name;
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
};

// Pixels in memory left uninitialised, as each decoder writes every byte (a vector would clear it
// first: one more pass over 200 MiB than the decoders make).
struct Pixels {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char[]> rgba;
    size_t size() const { return size_t(width) * size_t(height) * 4; }
    bool operator==(const Pixels& o) const {
        return width == o.width && height == o.height &&
               std::memcmp(rgba.get(), o.rgba.get(), size()) == 0;
    }
};

Pixels pixels(int width, int height) {
    return {
        width, height,
        std::unique_ptr<unsigned char[]>(new unsigned char[size_t(width) * size_t(height) * 4])};
}

const std::vector<Picture>& artPack() {
    static const std::vector<Picture> pictures = [] {
        std::vector<Picture> all;
        const char* env = std::getenv("VEL_ART_DIR");
        const std::filesystem::path dir = env && *env ? env : VEL_ART_DIR;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".png") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            Picture p{entry.path().filename().string(),
                      {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
            if (auto header = eng::readPngHeader(p.bytes)) {
                p.width = int(header->width);
                p.height = int(header->height);
                all.push_back(std::move(p));
            }
        }
        std::sort(all.begin(), all.end(),
                  [](const Picture& a, const Picture& b) { return a.name < b.name; });
        if (all.empty()) std::fprintf(stderr, "png_bench: no pictures in %s\n", dir.c_str());
        return all;
    }();
    return pictures;
}

const Picture& largest() {
    const auto& all = artPack();
    return *std::max_element(all.begin(), all.end(), [](const Picture& a, const Picture& b) {
        return int64_t(a.width) * a.height < int64_t(b.width) * b.height;
    });
}

std::optional<Pixels> withStb(const Picture& p) {
    int w = 0, h = 0, channels = 0;
    unsigned char* data =
        stbi_load_from_memory(p.bytes.data(), int(p.bytes.size()), &w, &h, &channels, 4);
    if (!data) return std::nullopt;
    Pixels out = pixels(w, h);
    std::memcpy(out.rgba.get(), data, out.size());
    stbi_image_free(data);
    return out;
}

// The pixels straight from stb_image's buffer, without the copy into a vector (the copy is the
// caller's in the engine too, as its decoded image holds a vector).
bool withStbNoCopy(const Picture& p) {
    int w = 0, h = 0, channels = 0;
    unsigned char* data =
        stbi_load_from_memory(p.bytes.data(), int(p.bytes.size()), &w, &h, &channels, 4);
    benchmark::DoNotOptimize(data);
    stbi_image_free(data);
    return data != nullptr;
}

// `checked`: the chunks' CRCs and the pixel stream's Adler-32 are checked (libspng's default);
// stb_image checks neither.
std::optional<Pixels> withSpng(const Picture& p, bool checked) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx) return std::nullopt;
    if (!checked) spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    std::optional<Pixels> out;
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_set_png_buffer(ctx, p.bytes.data(), p.bytes.size()) == 0 &&
        spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        Pixels px = pixels(int(ihdr.width), int(ihdr.height));
        if (size == px.size() &&
            spng_decode_image(ctx, px.rgba.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0)
            out = std::move(px);
    }
    spng_ctx_free(ctx);
    return out;
}

std::optional<Pixels> withSpngChecked(const Picture& p) {
    return withSpng(p, true);
}
std::optional<Pixels> withSpngUnchecked(const Picture& p) {
    return withSpng(p, false);
}

std::optional<Pixels> withLibpng(const Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, p.bytes.data(), p.bytes.size()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Pixels px = pixels(int(image.width), int(image.height));
    if (PNG_IMAGE_SIZE(image) != px.size() ||
        !png_image_finish_read(&image, nullptr, px.rgba.get(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return px;
}

std::optional<Pixels> withEngine(const Picture& p) {
    auto image = eng::decodePng(p.bytes);
    if (!image) return std::nullopt;
    benchmark::DoNotOptimize(image->pixels.data());
    return Pixels{image->width, image->height, nullptr};
}

using Decoder = std::optional<Pixels> (*)(const Picture&);

// Pictures whose pixels differ from stb_image's (or that one of the two could not decode).
int differences(Decoder decode) {
    int differ = 0;
    for (const Picture& p : artPack()) {
        const auto a = withStb(p), b = decode(p);
        if (!a || !b || !(*a == *b)) ++differ;
    }
    return differ;
}

void report(benchmark::State& state, const std::vector<const Picture*>& pictures) {
    int64_t pixelBytes = 0, fileBytes = 0;
    for (const Picture* p : pictures) {
        pixelBytes += int64_t(p->width) * p->height * 4;
        fileBytes += int64_t(p->bytes.size());
    }
    state.SetBytesProcessed(state.iterations() * pixelBytes);  // decoded RGBA bytes
    state.counters["pictures"] = double(pictures.size());
    state.counters["file_MiB"] = double(fileBytes) / (1 << 20);
    state.counters["pixel_MiB"] = double(pixelBytes) / (1 << 20);
}

template <typename Decode>
void run(benchmark::State& state, const std::vector<const Picture*>& pictures, Decode decode,
         Decoder check) {
    if (check) state.counters["differ"] = differences(check);
    for (auto _ : state)
        for (const Picture* p : pictures)
            if (!decode(*p)) state.SkipWithError(("could not decode " + p->name).c_str());
    report(state, pictures);
}

std::vector<const Picture*> everyPicture() {
    std::vector<const Picture*> all;
    for (const Picture& p : artPack()) all.push_back(&p);
    return all;
}

void BM_DecodeArtPack_stb_image(benchmark::State& state) {
    run(state, everyPicture(), withStbNoCopy, nullptr);
}
void BM_DecodeArtPack_libspng(benchmark::State& state) {
    run(state, everyPicture(), withSpngChecked, withSpngChecked);
}
void BM_DecodeArtPack_libspng_unchecked(benchmark::State& state) {
    run(state, everyPicture(), withSpngUnchecked, withSpngUnchecked);
}
void BM_DecodeArtPack_libpng(benchmark::State& state) {
    run(state, everyPicture(), withLibpng, withLibpng);
}
void BM_DecodeArtPack_engine(benchmark::State& state) {
    run(state, everyPicture(), withEngine, nullptr);  // premultiplied: not stb_image's pixels
}
BENCHMARK(BM_DecodeArtPack_stb_image)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeArtPack_libspng)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeArtPack_libspng_unchecked)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeArtPack_libpng)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeArtPack_engine)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DecodeLargest_stb_image(benchmark::State& state) {
    run(state, {&largest()}, withStbNoCopy, nullptr);
    state.SetLabel(largest().name);
}
void BM_DecodeLargest_libspng(benchmark::State& state) {
    run(state, {&largest()}, withSpngChecked, nullptr);
    state.SetLabel(largest().name);
}
void BM_DecodeLargest_libspng_unchecked(benchmark::State& state) {
    run(state, {&largest()}, withSpngUnchecked, nullptr);
    state.SetLabel(largest().name);
}
void BM_DecodeLargest_libpng(benchmark::State& state) {
    run(state, {&largest()}, withLibpng, nullptr);
    state.SetLabel(largest().name);
}
BENCHMARK(BM_DecodeLargest_stb_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargest_libspng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargest_libspng_unchecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargest_libpng)->Unit(benchmark::kMillisecond);

}  // namespace
