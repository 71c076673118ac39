// Labelled placeholders (the manifest's shape and colour with the picture's name written on it)
// and the TrueType text drawing they and the contact sheet use.
#pragma once

#include <stb/stb_truetype.h>

#include <string>
#include <vector>

#include "manifest.h"

namespace artgen {

struct Font {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    bool ok = false;
};

bool loadFont(const fs::path& path, Font& font);

// Straight-alpha RGBA pixels, top row first.
struct Canvas {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;

    Canvas() = default;
    Canvas(int width, int height) : w(width), h(height), rgba(size_t(width) * height * 4, 0) {}
};

// Text at a line height of `px` pixels (ascent to descent): its width, and drawn with its
// baseline at `baseline`, blended over what is there.
float textWidth(const Font& font, const std::string& text, float px);
void drawText(const Font& font, Canvas& canvas, float x, float baseline, float px,
              const std::string& text, Rgb ink);
// The font's ascent as a fraction of the line height.
float ascentShare(const Font& font);

Canvas renderPlaceholder(const Picture& p, const std::string& name, const Font& font);

}  // namespace artgen
