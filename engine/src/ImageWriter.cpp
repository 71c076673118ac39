/*
 * Turns premultiplied RGBA pixels into PNG bytes, in memory or in a file. writePng goes through
 * encodePng, which checks the sizes, divides the alpha back out, since PNG stores straight alpha,
 * and has stb_image_write hand its output to appendBytes. Encoding comes before the file is
 * opened, so refused pixels leave an existing picture untouched.
 */
#include "engine/ImageWriter.h"

#include <fstream>
#include <system_error>

#include "StbWarnings.h"
#include "engine/Log.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
VEL_STB_BEGIN
#include <stb/stb_image_write.h>
VEL_STB_END

namespace eng {
namespace {

constexpr int kMaxSide = 16384;

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Premultiplied -> straight alpha, rounding to nearest; fully transparent pixels become 0.
std::vector<uint8_t> unpremultiply(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(in.size());
    for (size_t i = 0; i + 3 < in.size(); i += 4) {
        const unsigned a = in[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Zero
            // alpha must skip the division.
            const unsigned v = a == 0 ? 0 : (in[i + c] * 255u + a / 2) / a;
            // A colour above its alpha overshoots: 200 at alpha 100 gives 510, which the cast
            // alone would wrap to 254.
            out[i + c] = uint8_t(v > 255 ? 255 : v);
        }
        out[i + 3] = uint8_t(a);
    }
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodePng(int w, int h,
                                              const std::vector<uint8_t>& rgbaPremultiplied) {
    // The exact byte count keeps the loops and the encoder inside the pixel buffer.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
        rgbaPremultiplied.size() != size_t(w) * size_t(h) * 4) {
        log::error("image", "PNG of %d x %d refused: %zu bytes of pixels", w, h,
                   rgbaPremultiplied.size());
        return std::nullopt;
    }
    const std::vector<uint8_t> straight = unpremultiply(rgbaPremultiplied);
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, w, h, 4, straight.data(), w * 4)) {
        log::error("image", "PNG encoding of %d x %d failed", w, h);
        return std::nullopt;
    }
    return png;
}

bool writePng(const std::filesystem::path& path, int w, int h,
              const std::vector<uint8_t>& rgbaPremultiplied) {
    const std::optional<std::vector<uint8_t>> png = encodePng(w, h, rgbaPremultiplied);
    if (!png) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        log::error("image", "cannot open %s for writing", path.string().c_str());
        return false;
    }
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // Closing flushes what the stream still buffers, so the test after it also catches a write
    // that fails only then.
    out.close();
    if (!out) {
        log::error("image", "cannot write %s", path.string().c_str());
        std::error_code ec;
        std::filesystem::remove(path, ec);  // no half-written picture left behind
        return false;
    }
    return true;
}

}  // namespace eng
