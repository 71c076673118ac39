#include "placeholder.h"

#include <algorithm>
#include <cmath>

namespace artgen {

// The parsed info points into font.data, so those bytes must stay in place, unchanged, for as long
// as the font is used.
bool loadFont(const fs::path& path, Font& font) {
    font.data = readBytes(path);
    if (font.data.empty()) return false;
    int offset = stbtt_GetFontOffsetForIndex(font.data.data(), 0);
    font.ok = offset >= 0 && stbtt_InitFont(&font.info, font.data.data(), offset) != 0;
    return font.ok;
}

namespace {

std::vector<int> codepoints(const std::string& text) {  // UTF-8, bad bytes read as '?'
    std::vector<int> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 matches no case and gets 0; it and a sequence cut off by
        // the end of the text cost one '?' per byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. For C3 A9, 0xC3 & 0x1f is 3, then (3 << 6)
        // | 0x29 gives 0xE9.
        int cp = len == 1 ? c : c & (0x7f >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (text[i + k] & 0x3f);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Adds the same advances and kerning as drawLine, unscaled, so a line centred by this width is
// drawn centred.
float textWidthUnits(const Font& font, const std::vector<int>& cps) {
    float width = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info, cps[i], &advance, &bearing);
        width += advance;
        if (i + 1 < cps.size())
            width += stbtt_GetCodepointKernAdvance(&font.info, cps[i], cps[i + 1]);
    }
    return width;
}

// Draws one line of text starting at x with its baseline at `baseline`, at `scale` pixels per
// font unit, blending `ink` over the canvas by the glyphs' coverage.
void drawLine(const Font& font, Canvas& canvas, float x, float baseline, float scale,
              const std::vector<int>& cps, Rgb ink) {
    std::vector<unsigned char> glyph;
    const uint8_t inks[3] = {ink.r, ink.g, ink.b};
    for (size_t i = 0; i < cps.size(); ++i) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The fraction of x goes into the rasteriser and the whole part into the pixel position: x
        // = 10.3 draws a glyph shifted by 0.3 from column 10. Spacing thus stays even at small
        // sizes.
        const float shiftX = x - std::floor(x);
        stbtt_GetCodepointBitmapBoxSubpixel(&font.info, cps[i], scale, scale, shiftX, 0, &x0, &y0,
                                            &x1, &y1);
        // A space has an empty box: nothing is painted, but x still advances below.
        const int gw = x1 - x0, gh = y1 - y0;
        if (gw > 0 && gh > 0) {
            glyph.assign(static_cast<size_t>(gw) * gh, 0);
            stbtt_MakeCodepointBitmapSubpixel(&font.info, glyph.data(), gw, gh, gw, scale, scale,
                                              shiftX, 0, cps[i]);
            const int ox = static_cast<int>(std::floor(x)) + x0;
            const int oy = static_cast<int>(std::lround(baseline)) + y0;
            for (int gy = 0; gy < gh; ++gy) {
                const int py = oy + gy;
                if (py < 0 || py >= canvas.h) continue;
                for (int gx = 0; gx < gw; ++gx) {
                    const int px = ox + gx;
                    const float a = glyph[static_cast<size_t>(gy) * gw + gx] / 255.0f;
                    if (px < 0 || px >= canvas.w || a <= 0) continue;
                    uint8_t* d = &canvas.rgba[(static_cast<size_t>(py) * canvas.w + px) * 4];
                    for (int c = 0; c < 3; ++c)
                        d[c] = static_cast<uint8_t>(d[c] + (inks[c] - d[c]) * a);
                    // Taking the larger alpha keeps an opaque background opaque and lets text show
                    // on transparent pixels.
                    d[3] = std::max(d[3], static_cast<uint8_t>(255 * a));
                }
            }
        }
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info, cps[i], &advance, &bearing);
        x += advance * scale;
        if (i + 1 < cps.size())
            x += stbtt_GetCodepointKernAdvance(&font.info, cps[i], cps[i + 1]) * scale;
    }
}

// Signed distance in pixels from the shape's edge (negative inside) at pixel centre (px, py).
float shapeDistance(Shape shape, float w, float h, float px, float py) {
    const float dx = px - w / 2, dy = py - h / 2;
    switch (shape) {
        case Shape::rect:
        case Shape::roundrect: {
            const float r = shape == Shape::roundrect ? std::min(w, h) * 0.18f : 0.0f;
            // The box is shrunk by the corner radius, measured, then grown back by r. At the
            // centre of a 100x50 roundrect r is 9, qx is -41 and qy is -16, giving -16 - 9 = -25,
            // half the height.
            const float qx = std::abs(dx) - (w / 2 - r), qy = std::abs(dy) - (h / 2 - r);
            const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
            return outside + std::min(std::max(qx, qy), 0.0f) - r;
        }
        case Shape::circle:
            return std::hypot(dx, dy) - std::min(w, h) / 2;
        case Shape::ellipse: {
            const float a = w / 2, b = h / 2;
            // f is 1 on the edge, so (f - 1) over the gradient's length approximates the distance
            // in pixels. With a = 50 and a point 60 right of the centre, f is 1.2, the gradient
            // 0.02 and the result 10. The centre returns early because the gradient divides by f.
            const float f = std::hypot(dx / a, dy / b);
            if (f < 1e-6f) return -std::min(a, b);
            const float gx = dx / (a * a * f), gy = dy / (b * b * f);  // gradient of f
            return (f - 1) / std::max(std::hypot(gx, gy), 1e-6f);
        }
    }
    return 0;
}

void drawLabel(const Font& font, const Picture& p, const std::string& text, Canvas& canvas) {
    if (!font.ok || text.empty()) return;
    const bool round = p.shape == Shape::circle || p.shape == Shape::ellipse;
    // The round fractions keep the box's corners inside the ellipse: 0.68² + 0.55² is about 0.76,
    // below 1.
    float boxW = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.w) * (round ? 0.68f : 0.88f);
    float boxH = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.h) * (round ? 0.55f : 0.75f);
    float centreY = p.h / 2.0f;  // from the top
    if (p.hollow > 0) {          // a frame: write in its top band
        const float band = p.hollow * std::min(p.w, p.h);
        boxH = band * (round ? 0.7f : 0.8f);
        centreY = (p.shape == Shape::circle ? (p.h - std::min(p.w, p.h)) / 2.0f : 0.0f) + band / 2;
        if (round) {  // the width of the rim's top at the text's upper edge
            const float a = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.w) / 2.0f;
            const float b = (p.shape == Shape::circle ? std::min(p.w, p.h) : p.h) / 2.0f;
            // Height of the text's upper edge as a fraction of b; the ellipse equation then gives
            // the width there, less a tenth. A 200 px circle with a 40 px band has boxH 28,
            // fromCentre 0.94 and boxW about 61.
            const float fromCentre = (b - (band - boxH) / 2) / b;
            boxW = 1.8f * a * std::sqrt(std::max(0.0f, 1 - fromCentre * fromCentre));
        }
    }
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    const float lineUnits = static_cast<float>(ascent - descent);
    const float maxLinePx = 40.0f;

    // One line, or two split at the separator nearest the middle, whichever gives larger text.
    std::vector<std::string> best = {text};
    // Largest scale at which the lines fit the box's width and height and the line height cap.
    // Text without width gets 0, which the size test below turns into no label.
    auto scaleFor = [&](const std::vector<std::string>& lines) {
        float widest = 0;
        for (const auto& l : lines) widest = std::max(widest, textWidthUnits(font, codepoints(l)));
        if (widest <= 0) return 0.0f;
        return std::min({boxW / widest, boxH / (lineUnits * lines.size()), maxLinePx / lineUnits});
    };
    float scale = scaleFor(best);
    size_t split = std::string::npos;
    // The bounds leave text on both sides of the split, and a tie goes to the earlier separator.
    // In "hero_walk_left" the middle is 7, so the '_' at 9 beats the one at 4, giving "hero_walk_"
    // and "left".
    for (size_t i = 1; i + 1 < text.size(); ++i)
        if ((text[i] == '_' || text[i] == ' ' || text[i] == '-') &&
            (split == std::string::npos ||
             std::abs(static_cast<long>(i) - static_cast<long>(text.size() / 2)) <
                 std::abs(static_cast<long>(split) - static_cast<long>(text.size() / 2))))
            split = i;
    if (split != std::string::npos) {
        std::vector<std::string> two = {text.substr(0, split + 1), text.substr(split + 1)};
        float s2 = scaleFor(two);
        // Two lines must gain more than 15% in size to be worth the break.
        if (s2 > scale * 1.15f) best = two, scale = s2;
    }
    if (scale * lineUnits < 6.0f) return;  // too small to read: leave the shape plain

    const float lum = (0.299f * p.color.r + 0.587f * p.color.g + 0.114f * p.color.b) / 255;
    const uint8_t ink = lum > 0.55f ? 0x20 : 0xff;
    const float lineH = scale * lineUnits;
    // The block of lines is centred on centreY; the first baseline lies one ascent below the
    // block's top.
    float baseline = centreY - lineH * best.size() / 2 + scale * ascent;
    for (const auto& line : best) {
        auto cps = codepoints(line);
        drawLine(font, canvas, p.w / 2.0f - textWidthUnits(font, cps) * scale / 2, baseline, scale,
                 cps, Rgb{ink, ink, ink});
        baseline += lineH;
    }
}

}  // namespace

float ascentShare(const Font& font) {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    return static_cast<float>(ascent) / static_cast<float>(ascent - descent);
}

// With ascent 1500 and descent -500, px = 20 makes a unit 0.01 pixels, so 3000 units measure 30. A
// font that isn't loaded gives 0.
float textWidth(const Font& font, const std::string& text, float px) {
    if (!font.ok) return 0;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    return textWidthUnits(font, codepoints(text)) * px / static_cast<float>(ascent - descent);
}

void drawText(const Font& font, Canvas& canvas, float x, float baseline, float px,
              const std::string& text, Rgb ink) {
    if (!font.ok) return;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    drawLine(font, canvas, x, baseline, px / static_cast<float>(ascent - descent), codepoints(text),
             ink);
}

Canvas renderPlaceholder(const Picture& p, const std::string& name, const Font& font) {
    Canvas canvas(p.w, p.h);
    std::vector<uint8_t>& rgba = canvas.rgba;
    const float w = static_cast<float>(p.w), h = static_cast<float>(p.h);
    const float outline = std::clamp(std::min(w, h) / 32.0f, 1.0f, 6.0f);
    const Rgb dark{static_cast<uint8_t>(p.color.r * 0.55f), static_cast<uint8_t>(p.color.g * 0.55f),
                   static_cast<uint8_t>(p.color.b * 0.55f)};
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            uint8_t* d = &rgba[(static_cast<size_t>(y) * p.w + x) * 4];
            float alpha = 0;
            Rgb c = p.color;
            if (p.soft) {
                const float rx = (p.shape == Shape::circle ? std::min(w, h) : w) / 2;
                const float ry = (p.shape == Shape::circle ? std::min(w, h) : h) / 2;
                const float q = std::hypot((px - w / 2) / rx, (py - h / 2) / ry);
                alpha = q < 1 ? std::pow(1 - q, 1.5f) : 0;
            } else {
                float dist = shapeDistance(p.shape, w, h, px, py);
                if (p.hollow > 0) {  // a band: distance to the nearer of its two edges
                    const float band = p.hollow * std::min(w, h);
                    // Points deeper than the band turn positive, that is, outside. With a band of
                    // 10, depth 15 gives max(-15, 5) = 5, and depth 4 gives max(-4, -6) = -4.
                    dist = std::max(dist, -dist - band);
                }
                alpha = std::clamp(0.5f - dist, 0.0f, 1.0f);
                // Dark within the outline's width of an edge, then a one-pixel blend to the fill.
                // With an outline of 2, depth 1 gives 0 and depth 3 gives 1. A hollow shape gets
                // the outline on both its edges.
                const float inner = std::clamp(-dist - outline + 0.5f, 0.0f, 1.0f);  // 1 = fill
                c.r = static_cast<uint8_t>(dark.r + (p.color.r - dark.r) * inner);
                c.g = static_cast<uint8_t>(dark.g + (p.color.g - dark.g) * inner);
                c.b = static_cast<uint8_t>(dark.b + (p.color.b - dark.b) * inner);
            }
            d[0] = c.r, d[1] = c.g, d[2] = c.b;
            d[3] = static_cast<uint8_t>(std::lround(255 * alpha));
        }
    }
    if (p.label && !p.soft) {
        std::string text = name;
        if (extensionOf(text) == ".png") text.resize(text.size() - 4);
        drawLabel(font, p, text, canvas);
    }
    // Done last, so that the label fades along with the shape.
    if (p.opacity < 255)
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = static_cast<uint8_t>(rgba[i] * p.opacity / 255);
    return canvas;
}

}  // namespace artgen
