// The contact sheet: every picture of a built pack on one labelled grid for review, manifest
// file by manifest file, each picture scaled into a cell with its name under it and the
// pictures still drawn as placeholders framed in red.
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "manifest.h"
#include "pack.h"
#include "placeholder.h"
#include "pngopt.h"

namespace artgen {

namespace {

constexpr int kMargin = 16;
constexpr int kColumns = 12;
constexpr int kBox = 120;                      // a picture fits in kBox x kBox
// A two-line name starts 130 pixels below the cell's top (4 above the box, 120 for it, 6 below)
// and takes 24 at full size, so it ends at 154 and leaves 10 before the next row.
constexpr int kCellW = 136, kCellH = 164;      // the box, its name (two lines) and a gap
constexpr int kHeadingH = 40;                  // a manifest file's heading band
constexpr int kTitleH = 56;                    // the sheet's own line at the top
constexpr float kNamePx = 12, kMinNamePx = 9;  // the name's line height, and how far it shrinks
constexpr double kMaxUpscale = 2;              // small pictures grow at most this much

const Rgb kPage{0xf7, 0xf3, 0xea}, kCheckA{0xff, 0xff, 0xff}, kCheckB{0xe4, 0xe4, 0xe4};
const Rgb kFrame{0xc8, 0xc0, 0xb0}, kPlaceholderFrame{0xd9, 0x41, 0x2b};
const Rgb kBand{0x1f, 0x2a, 0x5a}, kBandText{0xff, 0xf4, 0xdc}, kText{0x30, 0x24, 0x1c};

void fillRect(Canvas& c, int x0, int y0, int w, int h, Rgb color) {
    // Clipping the loops to the canvas lets callers pass rectangles that run over its edge; the
    // parts outside are just not drawn.
    for (int y = std::max(0, y0); y < std::min(c.h, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(c.w, x0 + w); ++x) {
            uint8_t* d = &c.rgba[(size_t(y) * c.w + x) * 4];
            d[0] = color.r, d[1] = color.g, d[2] = color.b, d[3] = 255;
        }
}

void frameRect(Canvas& c, int x, int y, int w, int h, int width, Rgb color) {
    fillRect(c, x, y, w, width, color);
    fillRect(c, x, y + h - width, w, width, color);
    fillRect(c, x, y, width, h, color);
    fillRect(c, x + w - width, y, width, h, color);
}

// A checkerboard behind the picture, so that its transparent parts show as such.
void checker(Canvas& c, int x0, int y0, int w, int h) {
    // The squares are 8 pixels wide and counted from the picture's own corner: (8, 0) gives 1 and
    // kCheckB, (8, 8) gives 2 and kCheckA.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            fillRect(c, x0 + x, y0 + y, 1, 1, ((x / 8 + y / 8) & 1) ? kCheckB : kCheckA);
}

void blend(Canvas& c, int x0, int y0, const std::vector<uint8_t>& rgba, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int px = x0 + x, py = y0 + y;
            if (px < 0 || py < 0 || px >= c.w || py >= c.h) continue;
            const uint8_t* s = &rgba[(size_t(y) * w + x) * 4];
            uint8_t* d = &c.rgba[(size_t(py) * c.w + px) * 4];
            const int a = s[3];
            // Source-over with unpremultiplied colour: 200 at alpha 128 over 255 gives (25600 +
            // 32385) / 255 = 227. The destination's alpha is left alone, so the page has to be
            // filled opaque first.
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<uint8_t>((s[k] * a + d[k] * (255 - a)) / 255);
        }
}

// The name under its picture: one line, else two split at the '_' or '-' nearest the middle,
// shrunk to fit and at last cut short with an ellipsis.
void drawName(const Font& font, Canvas& c, int x0, int y0, const std::string& name) {
    std::string text = name;
    if (extensionOf(text) == ".png") text.resize(text.size() - 4);
    const float room = kCellW - 6;
    std::vector<std::string> lines = {text};
    float px = kNamePx;
    if (textWidth(font, text, px) > room) {
        size_t split = std::string::npos;
        // The range leaves out the first and last character so that neither line comes out empty.
        // On a tie the earlier separator stays: in "red_big_fox" those at 3 and 7 are both 2 away
        // from the middle, 5, which gives "red_" and "big_fox".
        for (size_t i = 1; i + 1 < text.size(); ++i)
            if ((text[i] == '_' || text[i] == '-' || text[i] == ' ') &&
                (split == std::string::npos || std::abs(long(i) - long(text.size() / 2)) <
                                                   std::abs(long(split) - long(text.size() / 2))))
                split = i;
        if (split != std::string::npos) lines = {text.substr(0, split + 1), text.substr(split + 1)};
        float widest = 0;
        for (const auto& l : lines) widest = std::max(widest, textWidth(font, l, px));
        // Both lines share one size, set by the wider: 156 pixels at 12 against a room of 130
        // gives 10, while 200 would give 7.8 and is held at 9.
        if (widest > room) px = std::max(kMinNamePx, px * room / widest);
        for (auto& l : lines) {
            while (l.size() > 1 && textWidth(font, l + "\xe2\x80\xa6", px) > room) l.pop_back();
            if (textWidth(font, l, px) > room) l += "\xe2\x80\xa6";
        }
    }
    float baseline = y0 + px * ascentShare(font);
    for (const auto& l : lines) {
        drawText(font, c, x0 + (kCellW - textWidth(font, l, px)) / 2, baseline, px, l, kText);
        baseline += px;
    }
}

}  // namespace

int sheet(const Options& opt) {
    Report report;
    Manifest manifest = loadManifest(opt.manifest, report);
    Font font;
    if (!loadFont(opt.font, font)) report.error("cannot load font " + opt.font.string());
    // The manifest and the font are both tried before this stop, so one run shows the errors of
    // both.
    if (report.failed()) return report.finish();
    std::set<std::string> placeholders;
    {
        // A missing list reads like an empty one, and then every picture counts as drawn.
        std::ifstream list(opt.out / kPlaceholderList);
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) placeholders.insert(line);
    }

    int height = kMargin + kTitleH;
    size_t total = 0;
    for (const auto& [group, pictures] : manifest.picturesByGroup) {
        if (pictures.empty()) continue;
        // The page is measured before it is created, so this sum must match the steps of y in the
        // drawing loop below. Thirteen pictures take (13 + 11) / 12 = 2 rows, hence 40 + 8 + 328 +
        // 8 = 384 pixels.
        height += kHeadingH + 8 + int((pictures.size() + kColumns - 1) / kColumns) * kCellH + 8;
        total += pictures.size();
    }
    height += kMargin;
    const int width = 2 * kMargin + kColumns * kCellW;
    Canvas page(width, height);
    fillRect(page, 0, 0, width, height, kPage);

    char title[160];
    std::snprintf(title, sizeof title,
                  "Art pack: %zu pictures, %zu drawn, %zu placeholders (framed red)", total,
                  total - placeholders.size(), placeholders.size());
    drawText(font, page, kMargin, kMargin + 22 * ascentShare(font) + 6, 22, title, kText);

    int y = kMargin + kTitleH;
    for (const auto& [group, pictures] : manifest.picturesByGroup) {
        if (pictures.empty()) continue;
        const size_t undrawn =
            std::count_if(pictures.begin(), pictures.end(),
                          [&](const std::string& n) { return placeholders.count(n); });
        fillRect(page, kMargin, y, width - 2 * kMargin, kHeadingH, kBand);
        std::string heading = group + "  \xe2\x80\x94  " + std::to_string(pictures.size()) +
                              (pictures.size() == 1 ? " picture" : " pictures");
        if (undrawn) heading += ", " + std::to_string(undrawn) + " placeholders";
        drawText(font, page, kMargin + 12, y + (kHeadingH - 20) / 2.0f + 20 * ascentShare(font), 20,
                 heading, kBandText);
        y += kHeadingH + 8;
        for (size_t k = 0; k < pictures.size(); ++k) {
            const int cx = kMargin + int(k % kColumns) * kCellW;
            const int cy = y + int(k / kColumns) * kCellH;
            const int bx = cx + (kCellW - kBox) / 2, by = cy + 4;
            const std::string& name = pictures[k];
            int w = 0, h = 0, n = 0;
            // The last argument asks for RGBA whatever the file holds, so the code below can count
            // on 4 bytes a pixel; n receives the file's own channel count.
            stbi_uc* pixels = stbi_load((opt.out / name).c_str(), &w, &h, &n, 4);
            if (!pixels) {
                // An unreadable picture leaves a grey box in its cell; the rest of the sheet is
                // still drawn and written, with the error kept in the report.
                report.error(name + ": cannot read it from " + opt.out.string());
                fillRect(page, bx, by, kBox, kBox, kCheckB);
            } else {
                // The tighter side decides: 240x60 gives min(0.5, 2, 2) and becomes 120x30, while
                // 20x20 gives min(6, 6, 2) and becomes 40x40.
                const double scale = std::min({double(kBox) / w, double(kBox) / h, kMaxUpscale});
                // A very flat picture could round to nothing: 1000x3 at 0.12 has a height of 0.36,
                // which is raised to 1.
                const int sw = std::max(1, int(std::lround(w * scale)));
                const int sh = std::max(1, int(std::lround(h * scale)));
                std::vector<uint8_t> scaled(size_t(sw) * sh * 4);
                // Naming channel 3 as alpha makes stb weight the colours by it, so colour hidden
                // in transparent pixels does not bleed into the edges. Zero strides mean tightly
                // packed rows.
                stbir_resize_uint8_generic(pixels, w, h, 0, scaled.data(), sw, sh, 0, 4, 3, 0,
                                           STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                                           STBIR_COLORSPACE_SRGB, nullptr);
                stbi_image_free(pixels);
                const int px = bx + (kBox - sw) / 2, py = by + (kBox - sh) / 2;
                checker(page, px, py, sw, sh);
                blend(page, px, py, scaled, sw, sh);
            }
            const bool undrawnHere = placeholders.count(name) > 0;
            // The frame starts 3 pixels outside the box, so even the 3-wide placeholder frame ends
            // where the box begins and covers nothing of the picture.
            frameRect(page, bx - 3, by - 3, kBox + 6, kBox + 6, undrawnHere ? 3 : 1,
                      undrawnHere ? kPlaceholderFrame : kFrame);
            drawName(font, page, cx, by + kBox + 6, name);
        }
        y += int((pictures.size() + kColumns - 1) / kColumns) * kCellH + 8;
    }

    PngOptions png;
    png.minQuality = 0;  // a review sheet: always the palette
    const auto bytes = encodePng(page, png);
    // An empty result from encodePng counts as a failure here. The size limit is checked only
    // after the write, so a sheet that is too large is still on disk when the error is reported.
    if (bytes.empty() || !writeFileAtomic(opt.sheet, bytes.data(), bytes.size()))
        report.error("cannot write " + opt.sheet.string());
    else if (bytes.size() > kMaxSheetBytes)
        report.error(opt.sheet.string() + " takes " + std::to_string(bytes.size()) +
                     " bytes, more than " + std::to_string(kMaxSheetBytes));
    else
        std::printf("artgen: %s: %zu pictures on %dx%d, %zu bytes\n", opt.sheet.c_str(), total,
                    width, height, bytes.size());
    return report.finish();
}

}  // namespace artgen
