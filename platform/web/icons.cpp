// The installed web app's icons, made from the game's own art at build time (run under Node by
// platform/web/site.mjs): the start screen's icon picture scaled into a 192 and a 512 px square
// (transparent around it), and a 512 px maskable icon, where a launcher may cut any shape out of
// the middle 80 %: the picture within that circle, on the start screen's mean colour, which it
// also prints ("#rrggbb") for the manifest's background and theme colours.
//
//     node icons.js StartScreen_Icon.png StartScreen_BG.png OUT_DIR
//       -> OUT_DIR/icon-192.png, OUT_DIR/icon-512.png, OUT_DIR/icon-maskable-512.png
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // straight alpha
};

bool read(const char* path, Picture& out) {
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(path, &out.width, &out.height, &channels, 4), stbi_image_free);
    if (!pixels) {
        std::fprintf(stderr, "icons: cannot read %s: %s\n", path, stbi_failure_reason());
        return false;
    }
    out.rgba.assign(pixels.get(), pixels.get() + size_t(out.width) * size_t(out.height) * 4);
    return true;
}

// The picture scaled to fit `box` x `box` (keeping its shape), centred on a `side` square of
// `background` (alpha 0: transparent).
Picture place(const Picture& art, int side, int box, const uint8_t background[4]) {
    Picture out;
    out.width = out.height = side;
    out.rgba.resize(size_t(side) * size_t(side) * 4);
    for (size_t i = 0; i < out.rgba.size(); i += 4)
        std::copy(background, background + 4, &out.rgba[i]);
    const double scale = double(box) / std::max(art.width, art.height);
    const int w = std::max(1, int(std::lround(art.width * scale)));
    const int h = std::max(1, int(std::lround(art.height * scale)));
    std::vector<uint8_t> scaled(size_t(w) * size_t(h) * 4);
    stbir_resize_uint8_srgb(art.rgba.data(), art.width, art.height, 0, scaled.data(), w, h, 0, 4, 3,
                            0);
    const int x0 = (side - w) / 2, y0 = (side - h) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &scaled[(size_t(y) * size_t(w) + size_t(x)) * 4];
            uint8_t* d = &out.rgba[(size_t(y + y0) * size_t(side) + size_t(x + x0)) * 4];
            // Straight-alpha "over".
            const double sa = s[3] / 255.0, da = d[3] / 255.0;
            const double a = sa + da * (1 - sa);
            for (int c = 0; c < 3; ++c) {
                const double v = a > 0 ? (s[c] * sa + d[c] * da * (1 - sa)) / a : 0;
                d[c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
            d[3] = uint8_t(std::lround(a * 255));
        }
    }
    return out;
}

bool write(const std::string& path, const Picture& p) {
    if (stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4)) return true;
    std::fprintf(stderr, "icons: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icons ICON.png BACKGROUND.png OUT_DIR\n");
        return 2;
    }
    Picture art, scene;
    if (!read(argv[1], art) || !read(argv[2], scene)) return 1;
    // The start screen's mean colour (opaque pixels weigh by their alpha).
    double sum[3] = {0, 0, 0}, weight = 0;
    for (size_t i = 0; i < scene.rgba.size(); i += 4) {
        const double a = scene.rgba[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) sum[c] += scene.rgba[i + size_t(c)] * a;
        weight += a;
    }
    uint8_t mean[4] = {0, 0, 0, 255};
    for (int c = 0; c < 3; ++c)
        mean[c] = weight > 0 ? uint8_t(std::clamp(std::lround(sum[c] / weight), 0L, 255L)) : 0;
    const uint8_t clear[4] = {0, 0, 0, 0};
    const std::string out = argv[3];
    // Wholly within the maskable safe zone, a circle of 40 % radius: a square picture's corners
    // too (its side 0.8 / sqrt(2) of the icon's).
    const bool ok = write(out + "/icon-192.png", place(art, 192, 192, clear)) &&
                    write(out + "/icon-512.png", place(art, 512, 512, clear)) &&
                    write(out + "/icon-maskable-512.png", place(art, 512, 290, mean));
    if (!ok) return 1;
    std::printf("#%02x%02x%02x\n", mean[0], mean[1], mean[2]);
    return 0;
}
