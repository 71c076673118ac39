/*
 * Encodes a canvas as an 8-bit PNG in memory, trying the most compact form first: a lossless
 * palette, then a palette from libimagequant if allowed, then plain RGB or RGBA. Both palette
 * forms share one indexed encoder. Each form's rows are filtered, deflated at zlib's highest level
 * and wrapped in chunks, and where several filter and strategy pairs are tried the smallest stream
 * wins. A palette attempt that fails may leave partial results, so the palette and indices are
 * cleared before the second attempt.
 */
#include "pngopt.h"

#include <dlfcn.h>
#include <libimagequant.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace artgen {

namespace {

// PNG stores its integers with the high byte first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// `type` must have four characters. The length counts the data alone while the CRC covers type and
// data, so `start` is taken after the length is written.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The left, above, upper-left order of preference on ties is part of the PNG format: a decoder
// repeats the same choice, so changing it would corrupt pictures.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Filters one row with filter `f` (0..4) into `out` (its filter byte first).
void filterRow(const uint8_t* row, const uint8_t* prev, size_t bytes, int bpp, int f,
               uint8_t* out) {
    out[0] = static_cast<uint8_t>(f);
    for (size_t i = 0; i < bytes; ++i) {
        // bpp bytes back is the same channel of the pixel to the left. Neighbours outside the
        // picture count as 0, as the decoder assumes.
        const int a = i >= size_t(bpp) ? row[i - bpp] : 0;
        const int b = prev ? prev[i] : 0;
        const int c = prev && i >= size_t(bpp) ? prev[i - bpp] : 0;
        int pred = 0;
        switch (f) {
            case 1:
                pred = a;
                break;
            case 2:
                pred = b;
                break;
            case 3:
                pred = (a + b) / 2;
                break;
            case 4:
                pred = paeth(a, b, c);
                break;
            default:
                break;
        }
        // The difference wraps modulo 256: 3 - 250 is stored as 9, and the decoder's 250 + 9 wraps
        // back to 3.
        out[i + 1] = static_cast<uint8_t>(row[i] - pred);
    }
}

enum class Filtering { none, adaptive };

// The image data before deflate: each row with its filter byte. Adaptive takes, per row, the
// filter whose bytes (read as signed) sum smallest, the usual heuristic.
std::vector<uint8_t> filtered(const std::vector<uint8_t>& raw, size_t rowBytes, int rows, int bpp,
                              Filtering filtering) {
    std::vector<uint8_t> out(static_cast<size_t>(rows) * (rowBytes + 1));
    std::vector<uint8_t> trial(rowBytes + 1);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = raw.data() + static_cast<size_t>(y) * rowBytes;
        const uint8_t* prev = y ? row - rowBytes : nullptr;
        uint8_t* dst = out.data() + static_cast<size_t>(y) * (rowBytes + 1);
        if (filtering == Filtering::none) {
            filterRow(row, prev, rowBytes, bpp, 0, dst);
            continue;
        }
        // Starting at the maximum makes filter 0 fill dst first; later filters replace it only
        // with a strictly smaller sum.
        uint64_t best = UINT64_MAX;
        for (int f = 0; f < 5; ++f) {
            filterRow(row, prev, rowBytes, bpp, f, trial.data());
            uint64_t sum = 0;
            // Skips the filter byte at index 0. Read as signed, 255 is -1 and counts 1, so small
            // steps down cost as little as small steps up.
            for (size_t i = 1; i <= rowBytes; ++i) sum += std::abs(static_cast<int8_t>(trial[i]));
            if (sum < best) best = sum, std::memcpy(dst, trial.data(), rowBytes + 1);
        }
    }
    return out;
}

// Compresses in a single call: the buffer has deflateBound's size, enough for Z_FINISH to complete
// at once. An empty result means failure, and smallestIdat passes over it.
std::vector<uint8_t> deflateZlib(const std::vector<uint8_t>& data, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, strategy) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

// One pairing of row filtering and zlib strategy to try.
struct Candidate {
    Filtering filtering;
    int strategy;
};

// The smallest deflated stream of the raw rows over the candidates that suit the form.
std::vector<uint8_t> smallestIdat(const std::vector<uint8_t>& raw, size_t rowBytes, int rows,
                                  int bpp, const std::vector<Candidate>& candidates) {
    std::vector<uint8_t> best;
    for (const auto& c : candidates) {
        auto idat = deflateZlib(filtered(raw, rowBytes, rows, bpp, c.filtering), c.strategy);
        // On equal sizes the earlier candidate stays. If all of them fail, the result is empty.
        if (!idat.empty() && (best.empty() || idat.size() < best.size())) best = std::move(idat);
    }
    return best;
}

// PNG requires PLTE before tRNS and both before IDAT. Empty palette or alpha lists write no chunk,
// which is how the RGB and RGBA forms leave them out.
std::vector<uint8_t> assemble(int w, int h, int colorType, const std::vector<uint8_t>& plte,
                              const std::vector<uint8_t>& trns, const std::vector<uint8_t>& idat) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> out(signature, signature + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(w));
    put32(ihdr, static_cast<uint32_t>(h));
    // Bit depth 8, the colour type (2 RGB, 3 indexed, 6 RGBA), then the standard compression and
    // filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(colorType), 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    if (!plte.empty()) chunk(out, "PLTE", plte);
    if (!trns.empty()) chunk(out, "tRNS", trns);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

// An indexed picture: palette entries (RGBA) and one index per pixel. The palette is reordered
// so that the translucent entries come first (tRNS then stops at the last of them).
std::vector<uint8_t> encodeIndexed(int w, int h, std::vector<std::array<uint8_t, 4>> palette,
                                   std::vector<uint8_t> indices) {
    std::vector<uint8_t> order(palette.size());
    std::iota(order.begin(), order.end(), 0);
    // false sorts before true, so entries with alpha below 255 lead. Alphas 255, 0, 128 give the
    // order 1, 2, 0, and old index 0 becomes 2.
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) {
        return (palette[a][3] == 255) < (palette[b][3] == 255);
    });
    std::array<uint8_t, 256> remap{};
    std::vector<uint8_t> plte, trns;
    size_t translucent = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        remap[order[k]] = static_cast<uint8_t>(k);
        const auto& c = palette[order[k]];
        plte.insert(plte.end(), {c[0], c[1], c[2]});
        trns.push_back(c[3]);
        if (c[3] != 255) translucent = k + 1;
    }
    // Palette entries past the end of tRNS are opaque by definition, so their alphas needn't be
    // stored. In the example above only 0 and 128 remain.
    trns.resize(translucent);
    for (auto& i : indices) i = remap[i];
    // Palette rows of flat art deflate best unfiltered: measured over a whole stand-in pack,
    // adaptive filtering or other zlib strategies won a few tiny pictures by a few bytes.
    auto idat = smallestIdat(indices, size_t(w), h, 1, {{Filtering::none, Z_DEFAULT_STRATEGY}});
    return assemble(w, h, 3, plte, trns, idat);
}

// Gives each distinct RGBA value an index in order of first appearance. Returns false at the
// 257th, with palette and indices partly filled.
bool exactPalette(const std::vector<uint8_t>& rgba, std::vector<std::array<uint8_t, 4>>& palette,
                  std::vector<uint8_t>& indices) {
    std::unordered_map<uint32_t, uint8_t> seen;
    indices.resize(rgba.size() / 4);
    for (size_t i = 0; i < indices.size(); ++i) {
        uint32_t key = 0;
        std::memcpy(&key, &rgba[i * 4], 4);
        // With 256 entries the cast wraps to 0, but that index is never used: a fresh colour then
        // returns false just below.
        auto [it, fresh] = seen.emplace(key, static_cast<uint8_t>(palette.size()));
        if (fresh) {
            if (palette.size() == 256) return false;
            palette.push_back({rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]});
        }
        indices[i] = it->second;
    }
    return true;
}

// Debian's libimagequant is built with OpenMP and starts a team of threads for each picture;
// artgen already gives each worker a picture of its own, and the teams on top of that cost
// ten times the processor time (measured), so each worker quantises on its own thread.
void quantiseOnThisThreadOnly() {
    // One flag per thread, because OpenMP's thread count is set for the calling thread.
    thread_local bool done = false;
    if (done) return;
    done = true;
    using SetThreads = void (*)(int);
    // Looked up at run time, so nothing here links to OpenMP; if the symbol isn't loaded, the call
    // is skipped.
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

// Appends to `palette`, which must come in empty for the indices to match it. False sends
// encodePng on to the RGB or RGBA form.
bool quantised(const std::vector<uint8_t>& rgba, int w, int h, const PngOptions& options,
               std::vector<std::array<uint8_t, 4>>& palette, std::vector<uint8_t>& indices,
               int& quality) {
    quantiseOnThisThreadOnly();
    liq_attr* attr = liq_attr_create();
    if (!attr) return false;
    // Quantising fails when the palette can't reach minQuality, so a picture that would suffer too
    // much keeps its full colours.
    liq_set_quality(attr, options.minQuality, 100);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), w, h, 0);
    liq_result* result = nullptr;
    bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
    if (ok) {
        // Must precede the remapping, which is where dithering is applied.
        liq_set_dithering_level(result, options.dither);
        indices.resize(size_t(w) * h);
        ok = liq_write_remapped_image(result, image, indices.data(), indices.size()) == LIQ_OK;
        quality = liq_get_quantization_quality(result);
        // Read after remapping, which may still refine the colours. The palette belongs to
        // `result`, so its entries are copied before that is destroyed.
        const liq_palette* pal = liq_get_palette(result);
        for (unsigned i = 0; ok && i < pal->count; ++i)
            palette.push_back(
                {pal->entries[i].r, pal->entries[i].g, pal->entries[i].b, pal->entries[i].a});
        liq_result_destroy(result);
    }
    if (image) liq_image_destroy(image);
    liq_attr_destroy(attr);
    return ok;
}

// libimagequant 2.17 loses a buffer on pictures past 4M pixels (its low-memory path). A
// picture that large (the contact sheet) takes the palette libimagequant makes from an even
// sample of its pixels, each pixel then mapped to the nearest entry (no dithering).
constexpr size_t kWholePixels = 4'000'000;

bool quantisedLarge(const std::vector<uint8_t>& rgba, int w, int h, const PngOptions& options,
                    std::vector<std::array<uint8_t, 4>>& palette, std::vector<uint8_t>& indices,
                    int& quality) {
    // Aims for at most about 2M sampled pixels. For 6000x4000 the root of 24M / 2M is 3.46, so
    // step is 4 and the sample 1500x1000.
    const int step = static_cast<int>(std::ceil(std::sqrt(double(w) * h / (kWholePixels / 2))));
    // Rounds up to match the loops below: width 10 with step 4 visits columns 0, 4 and 8, which is
    // 3. The quantiser is given these dimensions, so they must equal what was collected.
    const int sw = (w + step - 1) / step, sh = (h + step - 1) / step;
    std::vector<uint8_t> sample;
    sample.reserve(size_t(sw) * sh * 4);
    for (int y = 0; y < h; y += step)
        for (int x = 0; x < w; x += step)
            sample.insert(sample.end(), &rgba[(size_t(y) * w + x) * 4],
                          &rgba[(size_t(y) * w + x) * 4] + 4);
    std::vector<uint8_t> unused;
    if (!quantised(sample, sw, sh, options, palette, unused, quality)) return false;
    // Remembers the answer for each distinct colour, so the palette is searched once per colour
    // and not once per pixel.
    std::unordered_map<uint32_t, uint8_t> nearest;
    indices.resize(size_t(w) * h);
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        uint32_t key = 0;
        std::memcpy(&key, p, 4);
        auto it = nearest.find(key);
        if (it == nearest.end()) {
            int best = 0;
            long bestDistance = LONG_MAX;
            for (size_t k = 0; k < palette.size(); ++k) {
                const auto& c = palette[k];
                long d = 0;
                for (int ch = 0; ch < 3; ++ch) {  // colours as seen: weighed by their alpha
                    const long diff = long(p[ch]) * p[3] - long(c[ch]) * c[3];
                    d += diff * diff / 255;
                }
                const long da = long(p[3]) - c[3];
                // The factor puts alpha on the colours' scale: between opaque colours, one step in
                // a channel gives 255² / 255 = 255, the same as one step of alpha.
                d += da * da * 255;
                if (d < bestDistance) bestDistance = d, best = int(k);
            }
            it = nearest.emplace(key, static_cast<uint8_t>(best)).first;
        }
        indices[i] = it->second;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> encodePng(const Canvas& canvas, const PngOptions& options, PngForm* form) {
    const int w = canvas.w, h = canvas.h;
    // A fully transparent pixel's colour is never seen: one value for all of them packs better.
    std::vector<uint8_t> rgba = canvas.rgba;
    bool opaque = true;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // This also makes all fully transparent pixels share one palette entry, leaving more room
        // for an exact palette.
        if (rgba[i + 3] == 0) std::memset(&rgba[i], 0, 4);
        opaque = opaque && rgba[i + 3] == 255;
    }
    PngForm made;
    std::vector<std::array<uint8_t, 4>> palette;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> out;
    if (exactPalette(rgba, palette, indices)) {
        made.form = "exact palette";
        out = encodeIndexed(w, h, std::move(palette), std::move(indices));
    } else if (palette.clear(), indices.clear();
               options.quantise &&
               (size_t(w) * h > kWholePixels
                    ? quantisedLarge(rgba, w, h, options, palette, indices, made.quality)
                    : quantised(rgba, w, h, options, palette, indices, made.quality))) {
        made.form = "palette";
        out = encodeIndexed(w, h, std::move(palette), std::move(indices));
    } else {
        // An opaque picture drops its alpha channel and stores three bytes a pixel. bpp also tells
        // the row filters how far back the left neighbour lies.
        const int bpp = opaque ? 3 : 4;
        std::vector<uint8_t> raw;
        if (opaque) {
            raw.reserve(size_t(w) * h * 3);
            for (size_t i = 0; i < rgba.size(); i += 4)
                raw.insert(raw.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        } else {
            // The RGBA copy isn't needed after this, so its buffer is taken over.
            raw = std::move(rgba);
        }
        made.form = opaque ? "rgb" : "rgba";
        auto idat = smallestIdat(
            raw, size_t(w) * bpp, h, bpp,
            {{Filtering::adaptive, Z_DEFAULT_STRATEGY}, {Filtering::adaptive, Z_FILTERED}});
        out = assemble(w, h, opaque ? 2 : 6, {}, {}, idat);
    }
    // `form` is optional: null when the caller doesn't need to know which form was chosen.
    if (form) *form = made;
    return out;
}

// libimagequant packs its version in decimal: 21700 splits into 2, 17 and 0.
std::string pngOptimiserVersion() {
    const unsigned v = liq_version();
    return "libimagequant " + std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) +
           "." + std::to_string(v % 100) + ", zlib " + zlibVersion();
}

}  // namespace artgen
