// TrueType and OpenType fonts for labels (internal to the engine), read by FreeType from the
// bytes in memory, which checks every table against the file's end as it reads. A font is loaded
// once per file name from the assets and kept for the life of the process; a name that is not
// there or cannot be used (damaged, truncated, not a font) falls back to the system's DejaVu
// Sans, logged once. Text is laid out left-aligned line by line ('\n' breaks), unhinted at the
// exact size, and rasterised into an 8-bit coverage map, row 0 at the top.
//
//     const eng::font::Face* face = eng::font::find("plantc.ttf");   // null: no font at all
//     eng::font::Bitmap bitmap = eng::font::render(*face, "Om", 28);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace eng::font {

inline constexpr const char* kFallbackPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr int kMaxBitmapSide = 4096;

struct Face;

// The font named `fileName` under the asset root, or the fallback font; null when neither loads
// (logged once per name).
const Face* find(std::string_view fileName);

struct Bitmap {
    int width = 0;  // pixels; 0 for an empty text
    int height = 0;
    std::vector<uint8_t> coverage;  // width*height, 255 = fully inside a glyph
};

// Lays out `utf8` at `pixelSize` (the em size in pixels) and rasterises it. The size is the ink
// and advance extent in x and the lines' ascent-to-descent extent in y, rounded up; sides are
// capped at kMaxBitmapSide (the rest is cut off).
Bitmap render(const Face& face, std::string_view utf8, float pixelSize);

// Forgets what one name gave, so that the next find reads the file again (fuzzing); the
// fallback font stays.
void forget(std::string_view fileName);
// Forgets every loaded font, the fallback too (tests).
void clearCache();

}  // namespace eng::font
