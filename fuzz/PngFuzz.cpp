// PNG files from any bytes: eng::decodePng must refuse what it cannot decode with a reason, and
// whatever it decodes must be as its header promises: the declared size, premultiplied pixels.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "engine/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const unsigned char> bytes(data, size);
    // A small side cap keeps each run fast; the caps themselves are the same code at any size.
    constexpr int kMaxSide = 512;
    std::string why;
    const std::optional<eng::DecodedImage> image = eng::decodePng(bytes, kMaxSide, why);
    const std::optional<eng::PngHeader> header = eng::readPngHeader(bytes);
    if (!image) {
        fuzz::require(!why.empty(), "a refusal gives its reason");
        return 0;
    }
    fuzz::require(header.has_value(), "a decoded file has a header");
    fuzz::require(
        uint32_t(image->width) == header->width && uint32_t(image->height) == header->height,
        "the decoded size is the declared size");
    fuzz::require(image->width <= kMaxSide && image->height <= kMaxSide, "the side cap holds");
    fuzz::require(image->pixels.size() == size_t(image->width) * size_t(image->height) * 4,
                  "four bytes a pixel");
    for (size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
        const uint8_t a = image->pixels[i + 3];
        fuzz::require(
            image->pixels[i] <= a && image->pixels[i + 1] <= a && image->pixels[i + 2] <= a,
            "pixels are premultiplied");
    }
    return 0;
}
