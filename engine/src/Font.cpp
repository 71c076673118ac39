#include "Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ContextSlots.h"
#include "engine/Assets.h"
#include "engine/Log.h"

namespace eng::font {

struct Face {
    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() {
        if (ft) FT_Done_Face(ft);
    }
    std::vector<unsigned char> bytes;  // FreeType reads from these while the face lives
    FT_Face ft = nullptr;
};

namespace {

constexpr size_t kMaxFontBytes = 64u << 20;

// The one FreeType instance: made on first use, ended after every face.
struct Library {
    ~Library() {
        if (handle) FT_Done_FreeType(handle);
    }
    FT_Library get() {
        if (!handle && !failed) failed = FT_Init_FreeType(&handle) != 0;
        return handle;
    }
    FT_Library handle = nullptr;
    bool failed = false;
};

struct Cache {
    Library library;  // first: destroyed last
    // The outcome per requested name, null included, so that each name is looked up (and
    // logged) once.
    std::map<std::string, std::shared_ptr<const Face>, std::less<>> byName;
    std::shared_ptr<const Face> fallback;
    bool fallbackTried = false;
};

Cache& cache() {
    return detail::part<Cache>(detail::Slot::Fonts);
}

// An unscaled outline: points in font units (FreeType checks the glyph's data as it reads it).
bool loadOutline(FT_Face ft, FT_UInt glyph) {
    return FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE) == 0 &&
           ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

// The face in `bytes`, or null with the reason. Beyond what FreeType refuses to open, a usable
// font has outlines, a Unicode character map, a sane em size, a line at most 4 em high, and
// every printable ASCII character it maps loads, not all of them empty.
std::shared_ptr<const Face> makeFace(std::vector<unsigned char> bytes, std::string& why) {
    FT_Library library = cache().library.get();
    if (!library) {
        why = "the font engine did not start";
        return nullptr;
    }
    if (bytes.empty()) {
        why = "empty file";
        return nullptr;
    }
    auto face = std::make_shared<Face>();
    face->bytes = std::move(bytes);
    if (const FT_Error e = FT_New_Memory_Face(library, face->bytes.data(),
                                              FT_Long(face->bytes.size()), 0, &face->ft)) {
        face->ft = nullptr;
        why = "not a font (FreeType error " + std::to_string(e) + ")";
        return nullptr;
    }
    FT_Face ft = face->ft;
    if (!FT_IS_SCALABLE(ft) || ft->num_glyphs <= 0) {
        why = "no glyph outlines";
        return nullptr;
    }
    // A line taller than 4 em is damage, not design (DejaVu's is 1.16 em), and would make every
    // label a picture of the side cap.
    const int lineHeight = int(ft->ascender) - int(ft->descender);
    if (ft->units_per_EM < 16 || ft->units_per_EM > 16384 || lineHeight <= 0 ||
        lineHeight > 4 * int(ft->units_per_EM)) {
        why = "no sane em size or line height";
        return nullptr;
    }
    if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) != 0) {
        why = "no Unicode character map";
        return nullptr;
    }
    // FreeType reads around some damage (a table count too large, a character map rebuilt from
    // the glyph names), but outlines it cannot find come back empty.
    int mapped = 0, inked = 0;
    for (FT_ULong c = 0x21; c < 0x7f; ++c) {
        const FT_UInt glyph = FT_Get_Char_Index(ft, c);
        if (!glyph) continue;
        if (!loadOutline(ft, glyph)) {
            why = "glyph " + std::to_string(glyph) + " is damaged";
            return nullptr;
        }
        ++mapped;
        inked += ft->glyph->outline.n_contours > 0;
    }
    if (mapped > 0 && inked == 0) {
        why = "no outlines for its letters";
        return nullptr;
    }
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
        std::string why;
        if (auto bytes = readSystemFile(kFallbackPath))
            c.fallback = makeFace(std::move(*bytes), why);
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
    FT_UInt glyph;
    float x;  // pen position on the line, pixels
    int line;
};

// A glyph's outline scaled to pixels (26.6) and shifted right by a fraction of a pixel, with
// the pixel box that holds its ink: x0..x1 right, top..bottom down from the baseline. False for
// a glyph that does not load.
struct Outline {
    int x0 = 0, x1 = 0, top = 0, bottom = 0;
    int width() const { return x1 - x0; }
    int height() const { return bottom - top; }
};
bool scaledOutline(FT_Face ft, FT_UInt glyph, float scale, float shift, Outline& box) {
    if (!loadOutline(ft, glyph)) return false;
    FT_Outline& outline = ft->glyph->outline;
    const auto fixed = FT_Fixed(std::lround(double(scale) * 64.0 * 65536.0));
    FT_Matrix m{fixed, 0, 0, fixed};
    FT_Outline_Transform(&outline, &m);
    FT_Outline_Translate(&outline, FT_Pos(std::lround(shift * 64.0f)), 0);
    FT_BBox cbox;
    FT_Outline_Get_CBox(&outline, &cbox);
    box.x0 = int(std::floor(double(cbox.xMin) / 64.0));
    box.x1 = int(std::ceil(double(cbox.xMax) / 64.0));
    box.top = -int(std::ceil(double(cbox.yMax) / 64.0));
    box.bottom = -int(std::floor(double(cbox.yMin) / 64.0));
    return true;
}

}  // namespace

const Face* find(std::string_view fileName) {
    Cache& c = cache();
    if (auto it = c.byName.find(fileName); it != c.byName.end()) return it->second.get();

    std::shared_ptr<const Face> face;
    const bool present = assets::exists(fileName);
    if (present) {
        std::string why = "unreadable";
        if (auto bytes = assets::readFile(fileName, kMaxFontBytes))
            face = makeFace(std::move(*bytes), why);
        if (!face) assets::reportBroken(fileName, why);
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
    FT_Face ft = face.ft;
    FT_Library library = cache().library.get();
    if (!library) return {};
    // Unhinted, at exactly pixelSize per em, with advances and kerning unrounded.
    const float scale = pixelSize / float(ft->units_per_EM);
    const float ascent = float(ft->ascender) * scale, descent = float(ft->descender) * scale;
    const float lineAdvance = float(ft->height) * scale;
    const bool kerning = FT_HAS_KERNING(ft);

    std::vector<Placed> placed;
    int line = 0;
    float pen = 0, right = 0;
    FT_UInt previous = 0;
    for (char32_t cp : decodeUtf8(utf8)) {
        if (cp == '\r') continue;
        if (cp == '\n') {
            ++line;
            pen = 0;
            previous = 0;
            continue;
        }
        const FT_UInt glyph = FT_Get_Char_Index(ft, FT_ULong(cp));
        FT_Vector kern{0, 0};
        if (kerning && previous &&
            FT_Get_Kerning(ft, previous, glyph, FT_KERNING_UNSCALED, &kern) == 0)
            pen += float(kern.x) * scale;
        placed.push_back({glyph, pen, line});
        FT_Fixed advance = 0;
        if (FT_Get_Advance(ft, glyph, FT_LOAD_NO_SCALE, &advance) == 0)
            pen += float(advance) * scale;
        right = std::max(right, pen);
        previous = glyph;
    }

    // Ink can reach left of the pen's start or right of its end (overhangs): widen for it.
    float left = 0;
    for (const Placed& p : placed) {
        const float ix = std::floor(p.x);
        Outline box;
        if (!scaledOutline(ft, p.glyph, scale, p.x - ix, box) || box.width() <= 0) continue;
        left = std::min(left, ix + float(box.x0));
        right = std::max(right, ix + float(box.x1));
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
        Outline box;
        if (!scaledOutline(ft, p.glyph, scale, p.x - ix, box)) continue;
        const int w = box.width(), h = box.height();
        if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide) continue;
        const int baseline = int(std::floor(ascent + float(p.line) * lineAdvance + 0.5f));
        const int left0 = int(originX + ix) + box.x0, top0 = baseline + box.top;
        if (left0 >= bitmap.width || left0 + w <= 0 || top0 >= bitmap.height || top0 + h <= 0)
            continue;  // wholly cut off
        // Into a w x h picture, row 0 at the top: the box's bottom-left corner to the origin.
        FT_Outline_Translate(&ft->glyph->outline, -FT_Pos(box.x0) * 64, FT_Pos(box.bottom) * 64);
        glyphPixels.assign(size_t(w) * size_t(h), 0);
        FT_Bitmap target{};
        target.rows = unsigned(h);
        target.width = unsigned(w);
        target.pitch = w;
        target.buffer = glyphPixels.data();
        target.num_grays = 256;
        target.pixel_mode = FT_PIXEL_MODE_GRAY;
        if (FT_Outline_Get_Bitmap(library, &ft->glyph->outline, &target) != 0) continue;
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

void forget(std::string_view fileName) {
    Cache& c = cache();
    if (auto it = c.byName.find(fileName); it != c.byName.end()) c.byName.erase(it);
}

void clearCache() {
    Cache& c = cache();
    c.byName.clear();
    c.fallback = nullptr;
    c.fallbackTried = false;
}

}  // namespace eng::font
