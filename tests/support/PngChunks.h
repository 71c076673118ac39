// Hand-made PNG files for tests that need a picture no encoder would write (a lying header, a
// cut or oversized chunk): big-endian numbers and whole chunks with their CRC.
//
//     std::vector<unsigned char> png(pngtest::kSignature, pngtest::kSignature + 8);
//     pngtest::appendChunk(png, "IHDR", header);
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace pngtest {

inline constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

inline void put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Length, type, data and the CRC of type and data.
inline void appendChunk(std::vector<unsigned char>& png, const char* type,
                        const std::vector<unsigned char>& data) {
    put32(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

}  // namespace pngtest
