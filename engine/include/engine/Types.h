// Plain value types shared by the whole engine: points, sizes, rectangles, colours and the
// 2D affine transform. Design space has its origin bottom-left with y up; angles are degrees,
// clockwise positive.
//
//     eng::Rect box{{10, 10}, {100, 50}};
//     bool hit = box.containsPoint({20, 30});
#pragma once

#include <cstdint>

namespace eng {

struct Vec2 {
    float x = 0;
    float y = 0;
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float k) const { return {x * k, y * k}; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const;
    float distance(Vec2 o) const { return (*this - o).length(); }
};

struct Size {
    float width = 0;
    float height = 0;
    constexpr bool operator==(const Size&) const = default;
};

// Axis-aligned rectangle given by its lower-left corner and size. Closed on all sides.
struct Rect {
    Vec2 origin;
    Size size;
    float minX() const { return origin.x; }
    float minY() const { return origin.y; }
    float maxX() const { return origin.x + size.width; }
    float maxY() const { return origin.y + size.height; }
    float midX() const { return origin.x + size.width / 2; }
    float midY() const { return origin.y + size.height / 2; }
    // False for a rectangle of zero width or height: something at scale 0 cannot be hit.
    bool containsPoint(Vec2 p) const;
    // Closed-interval overlap; a zero-size rectangle inside another one does intersect it.
    bool intersectsRect(const Rect& o) const;
};

struct Color3B {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    constexpr bool operator==(const Color3B&) const = default;
};

struct Color4B {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    constexpr bool operator==(const Color4B&) const = default;
};

// Colour with float channels in 0..1.
struct Color4F {
    float r = 1, g = 1, b = 1, a = 1;
};

// Blend factors use the GL enum values so that particle files can name them directly.
namespace blend {
inline constexpr uint32_t kZero = 0;
inline constexpr uint32_t kOne = 1;
inline constexpr uint32_t kSrcColor = 0x0300;
inline constexpr uint32_t kOneMinusSrcColor = 0x0301;
inline constexpr uint32_t kSrcAlpha = 0x0302;
inline constexpr uint32_t kOneMinusSrcAlpha = 0x0303;
inline constexpr uint32_t kDstAlpha = 0x0304;
inline constexpr uint32_t kOneMinusDstAlpha = 0x0305;
inline constexpr uint32_t kDstColor = 0x0306;
inline constexpr uint32_t kOneMinusDstColor = 0x0307;
inline constexpr uint32_t kSrcAlphaSaturate = 0x0308;
}  // namespace blend

struct BlendFunc {
    uint32_t src = blend::kOne;  // textures are premultiplied
    uint32_t dst = blend::kOneMinusSrcAlpha;
    constexpr bool operator==(const BlendFunc&) const = default;
    static constexpr BlendFunc alphaPremultiplied() {
        return {blend::kOne, blend::kOneMinusSrcAlpha};
    }
    static constexpr BlendFunc alphaNonPremultiplied() {
        return {blend::kSrcAlpha, blend::kOneMinusSrcAlpha};
    }
    static constexpr BlendFunc additive() { return {blend::kSrcAlpha, blend::kOne}; }
};

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // this then `outer`: outer.apply(this->apply(p)).
    Affine then(const Affine& outer) const;
    Affine inverse() const;
    // Axis-aligned box of `r` after the transform.
    Rect applyToRect(const Rect& r) const;
    static Affine translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
};

}  // namespace eng
