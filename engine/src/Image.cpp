#include "engine/Image.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>

#include "PngRows.h"

namespace eng {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Bits per pixel for a PNG colour type and bit depth; 0 when the pair is not valid.
uint32_t bitsPerPixel(unsigned colorType, unsigned depth) {
    switch (colorType) {
        case 0:
            return depth;  // grey
        case 2:
            return 3 * depth;  // RGB
        case 3:
            return depth;  // palette
        case 4:
            return 2 * depth;  // grey + alpha
        case 6:
            return 4 * depth;  // RGBA
        default:
            return 0;
    }
}

// Every allocation libspng makes goes through these. The cap is set around each call from the
// picture's header (its rows, the chunks it may keep), so that no file can make the decoder take
// more than its declared size can need.
thread_local size_t tAllocationCap = 0;

void* cappedMalloc(size_t size) {
    return size > tAllocationCap ? nullptr : std::malloc(size);
}
void* cappedRealloc(void* block, size_t size) {
    return size > tAllocationCap ? nullptr : std::realloc(block, size);
}
void* cappedCalloc(size_t count, size_t size) {
    return size != 0 && count > tAllocationCap / size ? nullptr : std::calloc(count, size);
}

struct CapScope {
    explicit CapScope(size_t cap) : before(tAllocationCap) { tAllocationCap = cap; }
    ~CapScope() { tAllocationCap = before; }
    size_t before;
};

// Chunks libspng may keep besides the pixels (text, profiles): at most this much each and in all.
constexpr size_t kMaxChunkBytes = 1u << 20;
constexpr size_t kMaxKeptChunkBytes = 4u << 20;

// A straight colour channel under alpha `a`, premultiplied, rounding to nearest.
uint8_t premultiplied(unsigned c, unsigned a) {
    return uint8_t((c * a + 127) / 255);
}

// RGBA8 straight alpha -> premultiplied, in place.
void premultiply(uint8_t* pixels, size_t bytes) {
    for (size_t i = 0; i + 3 < bytes; i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) pixels[i + c] = premultiplied(pixels[i + c], a);
    }
}

}  // namespace

bool isPng(std::span<const unsigned char> bytes) {
    return bytes.size() >= sizeof kSignature &&
           std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<PngHeader> readPngHeader(std::span<const unsigned char> bytes) {
    // Signature, then the IHDR chunk: length 13, type, 13 bytes of data, CRC.
    if (bytes.size() < 8 + 4 + 4 + 13 + 4 || !isPng(bytes)) return std::nullopt;
    const unsigned char* chunk = bytes.data() + 8;
    if (bigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return std::nullopt;
    PngHeader header{bigEndian32(chunk + 8), bigEndian32(chunk + 12)};
    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu ||
        header.height > 0x7fffffffu)
        return std::nullopt;
    return header;
}

struct PngRows::State {
    spng_ctx* ctx = nullptr;
    size_t cap = 0;
    int width = 0, height = 0;
    // 8-bit palette pictures come as one index a pixel, expanded through the premultiplied
    // palette; every other kind as RGBA8, premultiplied row by row.
    bool indexed = false;
    bool interlaced = false;
    uint32_t palette[256] = {};
    std::vector<uint8_t> row;
    std::vector<uint8_t> pixels;
    int rowsDone = 0;
    ~State() {
        if (ctx) {
            CapScope scope(cap);
            spng_ctx_free(ctx);
        }
    }
};

namespace {

std::string spngWhy(int error) {
    return std::string("PNG decode failed: ") + spng_strerror(error);
}

}  // namespace

PngRows::PngRows(std::span<const unsigned char> bytes, int maxSide)
    : s_(std::make_unique<State>()) {
    if (std::string why = start(bytes, maxSide); !why.empty()) refuse(std::move(why));
}

std::string PngRows::start(std::span<const unsigned char> bytes, int maxSide) {
    if (!isPng(bytes)) return "not a PNG file";
    const std::optional<PngHeader> header = readPngHeader(bytes);
    if (!header) return "bad PNG header";
    const uint64_t width = header->width, height = header->height;
    if (maxSide < 1 || width > uint64_t(maxSide) || height > uint64_t(maxSide))
        return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
               ", at most " + std::to_string(maxSide) + " a side)";
    if (width * height * 4 > kMaxDecodedImageBytes)
        return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    if (bitsPerPixel(bytes[25], bytes[24]) == 0) return "unsupported PNG colour type or depth";

    // What the decoder can need besides the pixels, which are ours: a few rows of the widest
    // kind (16-bit RGBA), the inflater's state and the chunks it keeps.
    s_->cap = size_t(16 * (width * 8 + 16)) + kMaxKeptChunkBytes + (1u << 20);
    CapScope scope(s_->cap);
    spng_alloc alloc{cappedMalloc, cappedRealloc, cappedCalloc, std::free};
    s_->ctx = spng_ctx_new2(&alloc, 0);
    if (!s_->ctx) return "out of memory";
    // Checksums are not checked (as most image loaders do not): a picture shows what it holds.
    spng_set_crc_action(s_->ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_image_limits(s_->ctx, uint32_t(maxSide), uint32_t(maxSide));
    spng_set_chunk_limits(s_->ctx, kMaxChunkBytes, kMaxKeptChunkBytes);
    int error = spng_set_png_buffer(s_->ctx, bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    if (!error) error = spng_get_ihdr(s_->ctx, &ihdr);
    if (error) return spngWhy(error);
    if (ihdr.width != width || ihdr.height != height) return "PNG decode gave an unexpected size";
    s_->width = int(width);
    s_->height = int(height);
    s_->interlaced = ihdr.interlace_method != 0;
    s_->indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && ihdr.bit_depth == 8;
    s_->pixels.resize(size_t(width) * size_t(height) * 4);
    if (s_->interlaced) return {};  // decoded whole, in the first step

    const int format = s_->indexed ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    error =
        spng_decode_image(s_->ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (error) return spngWhy(error);
    if (s_->indexed) {
        spng_plte plte{};
        if ((error = spng_get_plte(s_->ctx, &plte)) != 0) return spngWhy(error);
        spng_trns trns{};
        const bool hasTrns = spng_get_trns(s_->ctx, &trns) == 0;
        // Indices past the palette stay transparent black.
        for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
            const unsigned a = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            const uint8_t rgba[4] = {premultiplied(plte.entries[i].red, a),
                                     premultiplied(plte.entries[i].green, a),
                                     premultiplied(plte.entries[i].blue, a), uint8_t(a)};
            std::memcpy(&s_->palette[i], rgba, 4);
        }
        s_->row.resize(width);
    }
    return {};
}

PngRows::~PngRows() = default;

void PngRows::refuse(std::string why) {
    why_ = std::move(why);
    finished_ = true;
    s_->pixels = {};
}

bool PngRows::step(std::chrono::steady_clock::time_point until) {
    if (finished_) return true;
    CapScope scope(s_->cap);
    State& s = *s_;
    if (s.interlaced) {
        const int error = spng_decode_image(s.ctx, s.pixels.data(), s.pixels.size(), SPNG_FMT_RGBA8,
                                            SPNG_DECODE_TRNS);
        if (error) {
            refuse(spngWhy(error));
            return true;
        }
        premultiply(s.pixels.data(), s.pixels.size());
        s.rowsDone = s.height;
        finished_ = true;
        return true;
    }
    const size_t rowBytes = size_t(s.width) * 4;
    do {
        spng_row_info info{};
        int error = spng_get_row_info(s.ctx, &info);
        if (!error && info.row_num >= uint32_t(s.height)) error = SPNG_EOI;
        if (error == SPNG_EOI && s.rowsDone == s.height) {
            finished_ = true;
            return true;
        }
        if (error) {
            refuse(spngWhy(error));
            return true;
        }
        uint8_t* out = s.pixels.data() + size_t(info.row_num) * rowBytes;
        error = s.indexed ? spng_decode_row(s.ctx, s.row.data(), s.row.size())
                          : spng_decode_row(s.ctx, out, rowBytes);
        if (error && error != SPNG_EOI) {
            refuse(spngWhy(error));
            return true;
        }
        if (s.indexed) {
            for (int x = 0; x < s.width; ++x) std::memcpy(out + 4 * x, &s.palette[s.row[x]], 4);
        } else {
            premultiply(out, rowBytes);
        }
        ++s.rowsDone;
        if (error == SPNG_EOI) {
            finished_ = s.rowsDone == s.height;
            if (!finished_) refuse("PNG decode failed: the pixel data ends early");
            return true;
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

bool PngRows::finish() {
    while (!step(std::chrono::steady_clock::time_point::max())) {
    }
    return why_.empty();
}

std::optional<DecodedImage> PngRows::take() {
    if (!finished_ || !why_.empty()) return std::nullopt;
    DecodedImage image;
    image.width = s_->width;
    image.height = s_->height;
    image.pixels = std::move(s_->pixels);
    return image;
}

std::optional<DecodedImage> decodePng(std::span<const unsigned char> bytes, int maxSide) {
    std::string why;
    return decodePng(bytes, maxSide, why);
}

std::optional<DecodedImage> decodePng(std::span<const unsigned char> bytes, int maxSide,
                                      std::string& why) {
    PngRows rows(bytes, maxSide);
    if (!rows.finish()) {
        why = rows.why();
        return std::nullopt;
    }
    return rows.take();
}

}  // namespace eng
