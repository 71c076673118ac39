#include "Font.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "StbWarnings.h"
#include "engine/Assets.h"
#include "engine/Log.h"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
VEL_STB_BEGIN
#include <stb/stb_truetype.h>
VEL_STB_END

namespace eng::font {

struct Face {
    std::vector<unsigned char> bytes;  // stbtt_fontinfo points into these: never moved
    stbtt_fontinfo info{};
};

namespace {

constexpr size_t kMaxFontBytes = 64u << 20;

struct Cache {
    // The outcome per requested name, null included, so that each name is looked up (and
    // logged) once.
    std::map<std::string, std::shared_ptr<const Face>, std::less<>> byName;
    std::shared_ptr<const Face> fallback;
    bool fallbackTried = false;
};

Cache& cache() {
    static Cache c;
    return c;
}

std::shared_ptr<const Face> makeFace(std::vector<unsigned char> bytes) {
    if (bytes.size() < 12) return nullptr;
    auto face = std::make_shared<Face>();
    face->bytes = std::move(bytes);
    const int offset = stbtt_GetFontOffsetForIndex(face->bytes.data(), 0);
    if (offset < 0 || size_t(offset) >= face->bytes.size()) return nullptr;
    if (!stbtt_InitFont(&face->info, face->bytes.data(), offset)) return nullptr;
    return face;
}

std::optional<std::vector<unsigned char>> readSystemFile(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size_t(size) > kMaxFontBytes) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

std::shared_ptr<const Face> fallbackFace() {
    Cache& c = cache();
    if (!c.fallbackTried) {
        c.fallbackTried = true;
        if (auto bytes = readSystemFile(kFallbackPath)) c.fallback = makeFace(std::move(*bytes));
    }
    return c.fallback;
}

// Code points of UTF-8 text; a malformed sequence gives U+FFFD for its first byte.
std::vector<char32_t> decodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int extra = b0 < 0x80         ? 0
                    : (b0 >> 5) == 6  ? 1
                    : (b0 >> 4) == 14 ? 2
                    : (b0 >> 3) == 30 ? 3
                                      : -1;
        char32_t cp = extra == 0 ? b0 : extra == 1 ? b0 & 0x1f : extra == 2 ? b0 & 0x0f : b0 & 0x07;
        bool ok = extra >= 0 && i + size_t(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + size_t(k)]);
            ok = (b & 0xc0) == 0x80;
            cp = (cp << 6) | (b & 0x3f);
        }
        if (ok && extra > 0) {
            static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[extra] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
        }
        if (!ok) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

struct Placed {
    int glyph;
    float x;  // pen position on the line, pixels
    int line;
};

}  // namespace

const Face* find(std::string_view fileName) {
    Cache& c = cache();
    if (auto it = c.byName.find(fileName); it != c.byName.end()) return it->second.get();

    std::shared_ptr<const Face> face;
    const bool present = assets::exists(fileName);
    if (present) {
        if (auto bytes = assets::readFile(fileName, kMaxFontBytes))
            face = makeFace(std::move(*bytes));
        if (!face) assets::reportBroken(fileName, "not a TrueType font");
    }
    if (!face) {
        face = fallbackFace();
        const std::string name(fileName);
        if (face)
            log::warn("font", "font %s %s: using %s", name.c_str(),
                      present ? "unusable" : "not found", kFallbackPath);
        else
            log::error("font", "font %s %s and no fallback font at %s: labels stay empty",
                       name.c_str(), present ? "unusable" : "not found", kFallbackPath);
    }
    const Face* result = face.get();
    c.byName.emplace(std::string(fileName), std::move(face));
    return result;
}

Bitmap render(const Face& face, std::string_view utf8, float pixelSize) {
    if (utf8.empty() || !(pixelSize > 0) || !std::isfinite(pixelSize)) return {};
    const stbtt_fontinfo* info = &face.info;
    const float scale = stbtt_ScaleForMappingEmToPixels(info, pixelSize);
    int ascentUnits = 0, descentUnits = 0, gapUnits = 0;
    stbtt_GetFontVMetrics(info, &ascentUnits, &descentUnits, &gapUnits);
    const float ascent = float(ascentUnits) * scale, descent = float(descentUnits) * scale;
    const float lineAdvance = float(ascentUnits - descentUnits + gapUnits) * scale;

    std::vector<Placed> placed;
    int line = 0;
    float pen = 0, right = 0;
    int previous = 0;
    for (char32_t cp : decodeUtf8(utf8)) {
        if (cp == '\r') continue;
        if (cp == '\n') {
            ++line;
            pen = 0;
            previous = 0;
            continue;
        }
        const int glyph = stbtt_FindGlyphIndex(info, int(cp));
        if (previous) pen += float(stbtt_GetGlyphKernAdvance(info, previous, glyph)) * scale;
        placed.push_back({glyph, pen, line});
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(info, glyph, &advance, &bearing);
        pen += float(advance) * scale;
        right = std::max(right, pen);
        previous = glyph;
    }

    // Ink can reach left of the pen's start or right of its end (overhangs): widen for it.
    float left = 0;
    for (const Placed& p : placed) {
        const float ix = std::floor(p.x);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(info, p.glyph, scale, scale, p.x - ix, 0, &x0, &y0, &x1,
                                        &y1);
        if (x1 <= x0) continue;
        left = std::min(left, ix + float(x0));
        right = std::max(right, ix + float(x1));
    }
    const float originX = -std::floor(left);
    const float height = ascent - descent + float(line) * lineAdvance;

    Bitmap bitmap;
    bitmap.width = std::clamp(int(std::ceil(right + originX)), 0, kMaxBitmapSide);
    bitmap.height = std::clamp(int(std::ceil(height)), 0, kMaxBitmapSide);
    if (bitmap.width == 0 || bitmap.height == 0) return {};
    bitmap.coverage.assign(size_t(bitmap.width) * size_t(bitmap.height), 0);

    std::vector<unsigned char> glyphPixels;
    for (const Placed& p : placed) {
        const float ix = std::floor(p.x);
        const float shift = p.x - ix;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(info, p.glyph, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide) continue;
        glyphPixels.assign(size_t(w) * size_t(h), 0);
        stbtt_MakeGlyphBitmapSubpixel(info, glyphPixels.data(), w, h, w, scale, scale, shift, 0,
                                      p.glyph);
        const int baseline = int(std::floor(ascent + float(p.line) * lineAdvance + 0.5f));
        const int left0 = int(originX + ix) + x0, top0 = baseline + y0;
        for (int gy = 0; gy < h; ++gy) {
            const int y = top0 + gy;
            if (y < 0 || y >= bitmap.height) continue;
            for (int gx = 0; gx < w; ++gx) {
                const int x = left0 + gx;
                if (x < 0 || x >= bitmap.width) continue;
                uint8_t& dst = bitmap.coverage[size_t(y) * size_t(bitmap.width) + size_t(x)];
                dst =
                    uint8_t(std::min(255, dst + glyphPixels[size_t(gy) * size_t(w) + size_t(gx)]));
            }
        }
    }
    return bitmap;
}

void clearCache() {
    Cache& c = cache();
    c.byName.clear();
    c.fallback = nullptr;
    c.fallbackTried = false;
}

}  // namespace eng::font
