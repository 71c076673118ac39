#include "HeadlessRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/Texture.h"

namespace eng {
namespace {

constexpr int kMaxWindowSide = 8192;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

Rgba operator*(Rgba x, Rgba y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}
Rgba operator+(Rgba x, Rgba y) {
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
Rgba operator*(Rgba x, float k) {
    return {x.r * k, x.g * k, x.b * k, x.a * k};
}

float clamp01(float v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;
}  // NaN -> 0
Rgba clamp01(Rgba c) {
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)};
}
uint8_t toByte(float v) {
    return uint8_t(clamp01(v) * 255.0f + 0.5f);
}
Rgba fromColor(Color4B c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// A float to an int in [lo, hi]; NaN gives lo.
int clampToInt(float v, int lo, int hi) {
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return int(v);
}

bool isKnownFactor(uint32_t f) {
    return f == blend::kZero || f == blend::kOne ||
           (f >= blend::kSrcColor && f <= blend::kSrcAlphaSaturate);
}

// The GL blend factor `f` for source colour `s` over destination `d`.
Rgba factor(uint32_t f, Rgba s, Rgba d) {
    switch (f) {
        case blend::kZero:
            return {0, 0, 0, 0};
        case blend::kOne:
            return {1, 1, 1, 1};
        case blend::kSrcColor:
            return s;
        case blend::kOneMinusSrcColor:
            return {1 - s.r, 1 - s.g, 1 - s.b, 1 - s.a};
        case blend::kSrcAlpha:
            return {s.a, s.a, s.a, s.a};
        case blend::kOneMinusSrcAlpha:
            return {1 - s.a, 1 - s.a, 1 - s.a, 1 - s.a};
        case blend::kDstAlpha:
            return {d.a, d.a, d.a, d.a};
        case blend::kOneMinusDstAlpha:
            return {1 - d.a, 1 - d.a, 1 - d.a, 1 - d.a};
        case blend::kDstColor:
            return d;
        case blend::kOneMinusDstColor:
            return {1 - d.r, 1 - d.g, 1 - d.b, 1 - d.a};
        case blend::kSrcAlphaSaturate: {
            const float k = std::min(s.a, 1 - d.a);
            return {k, k, k, 1};
        }
        default:
            return {0, 0, 0, 0};  // refused before drawing
    }
}

struct Surface {
    uint8_t* pixels;
    int width, height;
};

// Everything the fragment stage needs for one quad.
struct Fragment {
    const uint8_t* texels = nullptr;  // null: solid vertex colour
    int tw = 0, th = 0;
    Sampling sampling = Sampling::Bilinear;
    const float* hue = nullptr;  // colour matrix program: 9 values as the state holds them
    float hueAlpha = 0;
    BlendFunc blend;
};

struct Vertex {
    Vec2 p;
    Vec2 uv;
    Rgba c;
};

// Byte -> 0..1, exactly as byte / 255.0f, without a division per channel.
const float* unitTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = float(i) / 255.0f;
        return t;
    }();
    return table.data();
}

Rgba texelAt(const Fragment& f, const float* unit, int x, int y) {
    const uint8_t* p = f.texels + (size_t(y) * size_t(f.tw) + size_t(x)) * 4;
    return {unit[p[0]], unit[p[1]], unit[p[2]], unit[p[3]]};
}

// Clamp-to-edge sampling; v = 0 is the texture's top row, which is also row 0 in memory.
Rgba sample(const Fragment& f, const float* unit, Vec2 uv) {
    const float x = uv.x * float(f.tw), y = uv.y * float(f.th);
    if (f.sampling == Sampling::Nearest)
        return texelAt(f, unit, clampToInt(std::floor(x), 0, f.tw - 1),
                       clampToInt(std::floor(y), 0, f.th - 1));
    const float fx0 = std::floor(x - 0.5f), fy0 = std::floor(y - 0.5f);
    const float wx = std::isfinite(fx0) ? x - 0.5f - fx0 : 0;
    const float wy = std::isfinite(fy0) ? y - 0.5f - fy0 : 0;
    const int x0 = clampToInt(fx0, 0, f.tw - 1), x1 = clampToInt(fx0 + 1, 0, f.tw - 1);
    const int y0 = clampToInt(fy0, 0, f.th - 1), y1 = clampToInt(fy0 + 1, 0, f.th - 1);
    const Rgba top = texelAt(f, unit, x0, y0) * (1 - wx) + texelAt(f, unit, x1, y0) * wx;
    const Rgba bottom = texelAt(f, unit, x0, y1) * (1 - wx) + texelAt(f, unit, x1, y1) * wx;
    return top * (1 - wy) + bottom * wy;
}

// The colour matrix program. The state holds m row-major (m[i][j] = m[3i + j]) and it is
// uploaded untransposed into a GLSL mat3, which is read column by column: the program's matrix
// is M[r][c] = m[3c + r], the transpose of m. The program computes out = M * in, so
//   out_j = sum over i of M[j][i] * in_i = sum over i of m[3i + j] * in_i,
// that is output channel j = sum over input channels i of in_i * m[i][j]. The vertex colour is
// not used; alpha is the texel's times u_alpha.
Rgba colourMatrix(const float* m, float alphaFactor, Rgba s) {
    return {m[0] * s.r + m[3] * s.g + m[6] * s.b, m[1] * s.r + m[4] * s.g + m[7] * s.b,
            m[2] * s.r + m[5] * s.g + m[8] * s.b, s.a * alphaFactor};
}

float edgeRaw(Vec2 p, Vec2 q, Vec2 r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}

// The edge function of p -> q at r, always evaluated from the same end of the edge, so that the
// two triangles sharing an edge get exactly opposite values and no pixel is drawn twice or lost.
float edge(Vec2 p, Vec2 q, Vec2 r) {
    const bool flip = q.x < p.x || (q.x == p.x && q.y < p.y);
    return flip ? -edgeRaw(q, p, r) : edgeRaw(p, q, r);
}

// Tie rule for pixel centres exactly on an edge: of the two directions an edge is walked in,
// exactly one owns it.
bool owns(Vec2 p, Vec2 q) {
    return q.y < p.y || (q.y == p.y && q.x < p.x);
}

// Narrows [lo, hi] (pixel-centre x) to where edge p -> q can be >= 0 on the row at y, with a
// pixel of slack: the exact test is made per pixel, this only skips what is surely outside.
void narrowSpan(Vec2 p, Vec2 q, float y, float& lo, float& hi) {
    const float slope = p.y - q.y;  // d(edge)/dx
    const float at = edge(p, q, {lo, y});
    if (slope == 0) {
        if (at < 0) hi = lo - 1;
        return;
    }
    const float cross = lo - at / slope;
    if (slope > 0)
        lo = std::max(lo, cross - 1);
    else
        hi = std::min(hi, cross + 1);
}

enum class BlendPath { Premultiplied, Replace, General };

// Surface y grows upwards from the bottom edge; row 0 of memory is the top row. Pixel (col, row)
// is sampled at its centre (col + 0.5, height - row - 0.5).
void drawTriangle(const Surface& dst, const Fragment& f, Vertex a, Vertex b, Vertex c) {
    const float area = edgeRaw(a.p, b.p, c.p);
    if (!(area != 0)) return;       // degenerate or NaN
    if (area < 0) std::swap(b, c);  // counter-clockwise from here on
    const float minX = std::min({a.p.x, b.p.x, c.p.x}), maxX = std::max({a.p.x, b.p.x, c.p.x});
    const float minY = std::min({a.p.y, b.p.y, c.p.y}), maxY = std::max({a.p.y, b.p.y, c.p.y});
    const float h = float(dst.height);
    const int col0 = clampToInt(std::ceil(minX - 0.5f), 0, dst.width);
    const int col1 = clampToInt(std::floor(maxX - 0.5f), -1, dst.width - 1);
    const int row0 = clampToInt(std::ceil(h - maxY - 0.5f), 0, dst.height);
    const int row1 = clampToInt(std::floor(h - minY - 0.5f), -1, dst.height - 1);
    if (col0 > col1 || row0 > row1) return;
    const bool ownA = owns(b.p, c.p), ownB = owns(c.p, a.p), ownC = owns(a.p, b.p);
    const float* unit = unitTable();
    const bool flatColour = a.c.r == b.c.r && a.c.r == c.c.r && a.c.g == b.c.g && a.c.g == c.c.g &&
                            a.c.b == b.c.b && a.c.b == c.c.b && a.c.a == b.c.a && a.c.a == c.c.a;
    const BlendPath path = f.blend == BlendFunc{blend::kOne, blend::kOneMinusSrcAlpha}
                               ? BlendPath::Premultiplied
                           : f.blend == BlendFunc{blend::kOne, blend::kZero} ? BlendPath::Replace
                                                                             : BlendPath::General;
    const bool nearest = f.sampling == Sampling::Nearest;
    const float tw = float(f.tw), th = float(f.th);

    for (int row = row0; row <= row1; ++row) {
        const float py = h - float(row) - 0.5f;
        float lo = float(col0) + 0.5f, hi = float(col1) + 0.5f;
        narrowSpan(b.p, c.p, py, lo, hi);
        narrowSpan(c.p, a.p, py, lo, hi);
        narrowSpan(a.p, b.p, py, lo, hi);
        const int from = clampToInt(std::floor(lo), col0, col1 + 1);
        const int to = clampToInt(std::ceil(hi), col0 - 1, col1);
        uint8_t* px = dst.pixels + (size_t(row) * size_t(dst.width) + size_t(from)) * 4;
        for (int col = from; col <= to; ++col, px += 4) {
            const Vec2 p{float(col) + 0.5f, py};
            const float wa = edge(b.p, c.p, p), wb = edge(c.p, a.p, p), wc = edge(a.p, b.p, p);
            if (wa < 0 || wb < 0 || wc < 0 || (wa == 0 && !ownA) || (wb == 0 && !ownB) ||
                (wc == 0 && !ownC))
                continue;
            const float inv = 1.0f / (wa + wb + wc);
            const float la = wa * inv, lb = wb * inv, lc = wc * inv;

            // Fragment: texel times vertex colour, or the colour matrix program.
            Rgba s{1, 1, 1, 1};
            if (f.texels) {
                const float u = la * a.uv.x + lb * b.uv.x + lc * c.uv.x;
                const float v = la * a.uv.y + lb * b.uv.y + lc * c.uv.y;
                if (nearest) {
                    const int tx = clampToInt(std::floor(u * tw), 0, f.tw - 1);
                    const int ty = clampToInt(std::floor(v * th), 0, f.th - 1);
                    const uint8_t* t = f.texels + (size_t(ty) * size_t(f.tw) + size_t(tx)) * 4;
                    s = {unit[t[0]], unit[t[1]], unit[t[2]], unit[t[3]]};
                } else {
                    s = sample(f, unit, {u, v});
                }
            }
            if (f.hue) {
                s = colourMatrix(f.hue, f.hueAlpha, s);
            } else {
                const Rgba k = flatColour ? a.c : a.c * la + b.c * lb + c.c * lc;
                s = {s.r * k.r, s.g * k.g, s.b * k.b, s.a * k.a};
            }
            s = clamp01(s);

            // Blending into the 8-bit surface, clamped.
            const Rgba d{unit[px[0]], unit[px[1]], unit[px[2]], unit[px[3]]};
            Rgba out;
            if (path == BlendPath::Premultiplied) {
                const float keep = 1 - s.a;
                out = {s.r + d.r * keep, s.g + d.g * keep, s.b + d.b * keep, s.a + d.a * keep};
            } else if (path == BlendPath::Replace) {
                out = s;
            } else {
                out = s * factor(f.blend.src, s, d) + d * factor(f.blend.dst, s, d);
            }
            px[0] = toByte(out.r);
            px[1] = toByte(out.g);
            px[2] = toByte(out.b);
            px[3] = toByte(out.a);
        }
    }
}

bool pixelsFit(const Texture& t) {
    return t.pixels().size() == size_t(t.width()) * size_t(t.height()) * 4;
}

}  // namespace

HeadlessRenderer::HeadlessRenderer(HeadlessRendererOptions options) : options_(options) {}

void HeadlessRenderer::beginFrame(Size designSize) {
    if (target_) {
        log::warn("renderer", "frame began inside a render target: the target is closed");
        endTarget();
    }
    windowW_ = clampToInt(std::round(designSize.width), 0, kMaxWindowSide);
    windowH_ = clampToInt(std::round(designSize.height), 0, kMaxWindowSide);
    frameRasterised_ = options_.rasteriseWindow || captureNext_;
    captureNext_ = false;
    if (!frameRasterised_) {
        window_.clear();
        window_.shrink_to_fit();
        return;
    }
    window_.resize(size_t(windowW_) * size_t(windowH_) * 4);
    if (window_.empty()) return;
    // Opaque black: one pixel, then copies of what is filled so far, doubling each time.
    const uint8_t black[4] = {0, 0, 0, 255};
    std::memcpy(window_.data(), black, 4);
    for (size_t done = 4; done < window_.size(); done *= 2)
        std::memcpy(window_.data() + done, window_.data(), std::min(done, window_.size() - done));
}

void HeadlessRenderer::submit(const Quad& quad) {
    ++current_.quads;
    ++totalQuads_;
    if (target_) ++current_.targetQuads;

    Fragment f;
    f.sampling = options_.sampling;
    f.blend = quad.blend;
    if (quad.program) {
        ++current_.programQuads;
        quad.program->runCallbacks();
        UniformValues& seen = uniforms_[quad.program];
        seen.clear();
        for (const auto& [name, uniform] : quad.program->uniforms())
            seen.emplace(name, uniform.values);
        // The colour matrix program (the hue sprite's): recognised by its uniforms. As in GL, a
        // uniform never set reads 0.
        if (auto hue = seen.find("u_hue"); hue != seen.end() && hue->second.size() == 9) {
            f.hue = hue->second.data();
            if (auto alpha = seen.find("u_alpha"); alpha != seen.end() && alpha->second.size() == 1)
                f.hueAlpha = alpha->second[0];
        }
    }

    Surface dst{nullptr, 0, 0};
    if (target_) {
        if (target_->empty() || !pixelsFit(*target_)) return;
        dst = {target_->mutablePixels().data(), target_->width(), target_->height()};
    } else if (frameRasterised_ && !window_.empty()) {
        dst = {window_.data(), windowW_, windowH_};
    } else {
        return;
    }

    for (uint32_t* side : {&f.blend.src, &f.blend.dst}) {
        if (isKnownFactor(*side)) continue;
        if (firstTime("factor " + std::to_string(*side)))
            log::error("renderer", "unknown blend factor 0x%x: drawn with the default blending",
                       unsigned(*side));
        f.blend = BlendFunc{};
        break;
    }

    if (quad.texture) {
        const Texture& t = *quad.texture;
        if (t.empty()) return;
        if (!pixelsFit(t)) {
            if (firstTime("texture " + t.name()))
                log::error("renderer", "texture %s: pixel buffer does not match %d x %d",
                           t.name().c_str(), t.width(), t.height());
            return;
        }
        f.texels = t.pixels().data();
        if (&t == target_) {
            // Drawing a target into itself: sample what it held before this quad.
            feedback_ = t.pixels();
            f.texels = feedback_.data();
        }
        f.tw = t.width();
        f.th = t.height();
    }

    Vertex v[4];
    for (int i = 0; i < 4; ++i) {
        const QuadVertex& q = quad.v[size_t(i)];
        if (!std::isfinite(q.pos.x) || !std::isfinite(q.pos.y)) return;
        v[i] = {q.pos, q.uv, fromColor(q.color)};
    }
    // Bottom-left, bottom-right, top-left, top-right: the triangles (0 1 2) and (1 3 2).
    drawTriangle(dst, f, v[0], v[1], v[2]);
    drawTriangle(dst, f, v[1], v[3], v[2]);
}

void HeadlessRenderer::fadeOverlay(uint8_t alpha) {
    ++current_.fades;
    current_.lastFadeAlpha = alpha;
    if (!frameRasterised_ || window_.empty()) return;
    // Premultiplied black with this alpha, blended (one, one minus source alpha).
    const float* unit = unitTable();
    const float a = unit[alpha], keep = 1 - a;
    for (size_t i = 0; i < window_.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) window_[i + c] = toByte(unit[window_[i + c]] * keep);
        window_[i + 3] = toByte(a + unit[window_[i + 3]] * keep);
    }
}

void HeadlessRenderer::endFrame() {
    last_ = current_;
    current_ = {};
    ++frames_;
}

void HeadlessRenderer::beginTarget(Texture& target) {
    if (target_) {
        log::error("renderer", "render target %s begun inside %s: nesting is not supported",
                   target.name().c_str(), target_->name().c_str());
        return;
    }
    if (target.empty() || !pixelsFit(target))
        log::error("renderer", "render target %s has no usable pixels: nothing will be drawn",
                   target.name().c_str());
    target_ = &target;  // even when unusable, so that its quads do not land in the window
}

void HeadlessRenderer::endTarget() {
    if (!target_) {
        log::warn("renderer", "endTarget without beginTarget");
        return;
    }
    target_->touch();
    target_ = nullptr;
    feedback_.clear();
}

void HeadlessRenderer::clearTarget(Texture& target, Color4B color) {
    if (!pixelsFit(target)) {
        log::error("renderer", "render target %s has no usable pixels", target.name().c_str());
        return;
    }
    target.fill(color);
}

void HeadlessRenderer::releaseTexture(Texture& texture) {
    if (target_ != &texture) return;
    log::warn("renderer", "render target %s destroyed while drawn into", texture.name().c_str());
    target_ = nullptr;
    feedback_.clear();
}

bool HeadlessRenderer::readPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!frameRasterised_ || window_.empty()) return false;
    rgba = window_;
    width = windowW_;
    height = windowH_;
    return true;
}

const HeadlessRenderer::UniformValues* HeadlessRenderer::uniformsAtLastDraw(
    const ProgramState* state) const {
    auto it = uniforms_.find(state);
    return it == uniforms_.end() ? nullptr : &it->second;
}

}  // namespace eng
