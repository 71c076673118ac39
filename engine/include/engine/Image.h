// PNG decoding into the engine's pixel layout: RGBA8, premultiplied alpha, top row first. The
// picture's size is read from its header and checked before any pixel memory is taken, so a
// hostile file cannot make us allocate more than the limits allow.
//
//     auto image = eng::decodePng(bytes);          // nullopt when not a usable PNG
//     if (image) upload(image->width, image->height, image->pixels);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace eng {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width*height*4 bytes, premultiplied RGBA8, top row first
};

// Largest decoded picture accepted, whatever its side lengths: width*height*4 bytes.
inline constexpr uint64_t kMaxDecodedImageBytes = 64ull << 20;

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
};

// True when `bytes` starts with the PNG signature.
bool isPng(std::span<const unsigned char> bytes);

// Width and height from the IHDR chunk, or nullopt when the header is not a valid PNG start.
std::optional<PngHeader> readPngHeader(std::span<const unsigned char> bytes);

// Decodes a PNG; refuses pictures with a side over `maxSide` or more than
// kMaxDecodedImageBytes of pixels before decoding anything.
std::optional<DecodedImage> decodePng(std::span<const unsigned char> bytes, int maxSide = 4096);
// The same, with the reason for a refusal written to `why` (for the log).
std::optional<DecodedImage> decodePng(std::span<const unsigned char> bytes, int maxSide,
                                      std::string& why);

}  // namespace eng
