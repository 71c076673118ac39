#include "engine/Image.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace eng {
namespace {

// Every allocation stb_image makes goes through these. The cap is set per decode from the
// picture's header, so that a tiny file whose pixel stream inflates to gigabytes fails once it
// outgrows what its declared size can need.
thread_local size_t tAllocationCap = 0;

// A decode's large blocks (the inflated stream, the pixels before and after palette expansion)
// are kept for the thread's next decode instead of going back to the system: fresh memory from
// the system costs a page fault per 4 KiB, which for a picture is more than its inflating. Each
// block carries its capacity in front of it. The kept blocks are handed back when the thread has
// no more pictures to decode (releaseDecodeScratch).
constexpr size_t kBlockHeader = 16;             // keeps the block's alignment
constexpr size_t kScratchFrom = 64 * 1024;      // smaller blocks come and go as usual
constexpr size_t kScratchKeptMost = 16u << 20;  // bytes kept between decodes, at most
struct Scratch {
    std::vector<unsigned char*> kept;  // freed blocks, with their headers
    size_t keptBytes = 0;
    ~Scratch() { release(); }
    void release() {
        for (unsigned char* block : kept) std::free(block);
        kept.clear();
        keptBytes = 0;
    }
};
thread_local Scratch tScratch;

size_t capacityOf(const unsigned char* block) {
    size_t capacity;
    std::memcpy(&capacity, block, sizeof capacity);
    return capacity;
}

void* scratchMalloc(size_t size) {
    if (size > tAllocationCap) return nullptr;
    unsigned char* block = nullptr;
    if (size >= kScratchFrom) {
        // The smallest kept block that fits, when it is not more than twice as large.
        auto best = tScratch.kept.end();
        for (auto it = tScratch.kept.begin(); it != tScratch.kept.end(); ++it) {
            const size_t capacity = capacityOf(*it);
            if (capacity >= size && capacity <= 2 * size &&
                (best == tScratch.kept.end() || capacity < capacityOf(*best)))
                best = it;
        }
        if (best != tScratch.kept.end()) {
            block = *best;
            tScratch.keptBytes -= capacityOf(block);
            tScratch.kept.erase(best);
            return block + kBlockHeader;
        }
    }
    block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kBlockHeader;
}

void scratchFree(void* pointer) {
    if (!pointer) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    const size_t capacity = capacityOf(block);
    if (capacity < kScratchFrom || tScratch.keptBytes + capacity > kScratchKeptMost) {
        std::free(block);
        return;
    }
    tScratch.kept.push_back(block);
    tScratch.keptBytes += capacity;
}

void* scratchRealloc(void* pointer, size_t size) {
    if (!pointer) return scratchMalloc(size);
    if (size > tAllocationCap) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    const size_t capacity = capacityOf(block);
    if (size <= capacity) return pointer;
    void* grown = scratchMalloc(size);
    if (!grown) return nullptr;  // stb_image frees the old block itself
    std::memcpy(grown, pointer, capacity);
    scratchFree(pointer);
    return grown;
}

}  // namespace
}  // namespace eng

#include "StbWarnings.h"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 65536
#define STBI_MALLOC(size) eng::scratchMalloc(size)
#define STBI_REALLOC(block, size) eng::scratchRealloc(block, size)
#define STBI_FREE(block) eng::scratchFree(block)
VEL_STB_BEGIN
#include <stb/stb_image.h>
VEL_STB_END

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

// RGBA8 straight alpha -> premultiplied, rounding to nearest, in place.
void premultiply(uint8_t* pixels, size_t bytes) {
    for (size_t i = 0; i + 3 < bytes; i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        if (a == 0) {
            pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
            continue;
        }
        for (size_t c = 0; c < 3; ++c) pixels[i + c] = uint8_t((pixels[i + c] * a + 127) / 255);
    }
}

// A copy of the file without its empty IDAT chunks when one of them comes before the first
// IDAT with data (stb_image would copy zero bytes to a null buffer there); nothing otherwise.
// From a chunk that does not fit on, the rest is copied as it is, for the decoder to refuse.
std::optional<std::vector<unsigned char>> withoutLeadingEmptyIdat(
    std::span<const unsigned char> bytes) {
    // Chunks: length, type, data, CRC. stb_image acts on a chunk once it has read the first 8.
    const auto emptyIdatAt = [&](size_t at) {
        return bigEndian32(bytes.data() + at) == 0 &&
               std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0;
    };
    bool emptyFirst = false;
    for (size_t at = 8; bytes.size() - at >= 8;) {
        const uint64_t length = bigEndian32(bytes.data() + at);
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) {
            if (length > 0) break;
            emptyFirst = true;
        }
        if (length + 12 > bytes.size() - at) break;
        at += 12 + size_t(length);
    }
    if (!emptyFirst) return std::nullopt;
    std::vector<unsigned char> copy(bytes.begin(), bytes.begin() + 8);
    copy.reserve(bytes.size());
    size_t at = 8;
    while (bytes.size() - at >= 8) {
        const size_t length = bigEndian32(bytes.data() + at);
        if (emptyIdatAt(at)) {
            at += std::min<size_t>(12, bytes.size() - at);
            continue;
        }
        if (length + 12 > bytes.size() - at) break;
        copy.insert(copy.end(), bytes.begin() + at, bytes.begin() + at + 12 + length);
        at += 12 + length;
    }
    copy.insert(copy.end(), bytes.begin() + at, bytes.end());
    return copy;
}

struct CapScope {
    explicit CapScope(size_t cap) { tAllocationCap = cap; }
    ~CapScope() { tAllocationCap = 0; }
};

}  // namespace

void releaseDecodeScratch() {
    tScratch.release();
}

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

std::optional<DecodedImage> decodePng(std::span<const unsigned char> bytes, int maxSide) {
    std::string why;
    return decodePng(bytes, maxSide, why);
}

std::optional<DecodedImage> decodePng(std::span<const unsigned char> bytes, int maxSide,
                                      std::string& why) {
    if (!isPng(bytes)) {
        why = "not a PNG file";
        return std::nullopt;
    }
    const std::optional<PngHeader> header = readPngHeader(bytes);
    if (!header) {
        why = "bad PNG header";
        return std::nullopt;
    }
    const uint64_t width = header->width, height = header->height;
    if (maxSide < 1 || width > uint64_t(maxSide) || height > uint64_t(maxSide)) {
        why = "picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
              ", at most " + std::to_string(maxSide) + " a side)";
        return std::nullopt;
    }
    if (width * height * 4 > kMaxDecodedImageBytes) {
        why = "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return std::nullopt;
    }
    if (bytes.size() > size_t(INT_MAX)) {
        why = "file too large";
        return std::nullopt;
    }
    const uint32_t bpp = bitsPerPixel(bytes[25], bytes[24]);
    if (bpp == 0) {
        why = "unsupported PNG colour type or depth";
        return std::nullopt;
    }

    // What a sound file of this size can need in one block: the filtered pixel stream (twice,
    // as the inflater grows its buffer by doubling and interlaced files are a little larger),
    // 16-bit RGBA pixels, or the collected compressed chunks.
    const uint64_t rawStream = ((width * bpp + 7) / 8 + 1) * height;
    uint64_t cap = std::max({2 * rawStream, 8 * width * height, 2 * uint64_t(bytes.size())});
    cap += 1u << 20;

    const std::optional<std::vector<unsigned char>> cleaned = withoutLeadingEmptyIdat(bytes);
    if (cleaned) bytes = *cleaned;

    int w = 0, h = 0, channels = 0;
    unsigned char* data = nullptr;
    {
        CapScope scope(static_cast<size_t>(cap));
        data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    }
    if (!data) {
        const char* reason = stbi_failure_reason();
        why = std::string("PNG decode failed: ") + (reason ? reason : "unknown");
        return std::nullopt;
    }
    if (uint64_t(w) != width || uint64_t(h) != height) {
        scratchFree(data);
        why = "PNG decode gave an unexpected size";
        return std::nullopt;
    }
    // Premultiplied where stb_image left them, then copied once into memory of their own.
    const size_t size = size_t(width * height * 4);
    premultiply(data, size);
    DecodedImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(data, data + size);
    scratchFree(data);
    return image;
}

}  // namespace eng
