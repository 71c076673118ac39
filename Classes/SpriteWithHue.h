// A sprite whose colours turn around the colour wheel by an angle without changing its picture.
// It draws through a shared fragment program that multiplies each texel's RGB by a 3 x 3 matrix,
// a rotation of RGB space about the grey axis (greys stay grey; a third of a turn exchanges the
// channels), and applies the opacity in the program too.
//
//     auto* thali = SpriteWithHue::create("ThaliView_Thali.png");
//     thali->setHue(0.3f);   // radians
#pragma once

#include <array>
#include <string_view>

#include "engine/Sprite.h"

namespace hue {
// Row i, column j: m[i][j].
using Mat3 = std::array<std::array<float, 3>, 3>;

// Rotations of RGB space about one axis, from the sine rs and the cosine rc of the angle.
void xRotateMat(Mat3& m, float rs, float rc);
void yRotateMat(Mat3& m, float rs, float rc);
void zRotateMat(Mat3& m, float rs, float rc);
// c = b . a; c may be a or b.
void matrixMult(const Mat3& a, const Mat3& b, Mat3& c);
// Every entry times alpha.
void premultiplyAlpha(Mat3& m, float alpha);
// The rotation by `angle` (radians) about the grey axis.
void hueMatrix(Mat3& m, float angle);

// The key of the shared program in the engine's program cache.
inline constexpr const char* kProgramKey = "hue_program";
// The fragment program: rgb = u_hue x texel rgb, alpha = texel alpha x u_alpha.
const char* colorRotationShaderBody();
}  // namespace hue

class SpriteWithHue : public eng::Sprite {
  public:
    // Null when initialisation fails.
    static SpriteWithHue* create(std::string_view pictureFile);
    static SpriteWithHue* createWithTexture(eng::Texture* texture);

    bool initWithTexture(eng::Texture* texture) override;
    bool initWithTexture(eng::Texture* texture, const eng::Rect& rect) override;
    bool initWithTexture(eng::Texture* texture, const eng::Rect& rect, bool rotated) override;
    bool initWithSpriteFrame(const eng::SpriteFrame* frame) override;
    // Runs whenever colour or opacity change: recomputes the matrix and "u_alpha".
    void updateColor() override;
    std::string_view typeName() const override { return "SpriteWithHue"; }

    void setHue(float angle);  // radians
    float getHue() const { return hue; }
    // The displayed opacity (through the node tree) / 255.
    float getAlpha() const;
    // The hue matrix times getAlpha(), as "u_hue" uploads it (row-major, untransposed).
    const hue::Mat3& getColorMatrix() const { return colorMatrix; }
    const char* shaderBody() const { return hue::colorRotationShaderBody(); }

  private:
    void setupDefaultSettings();
    void initShader();
    void updateColorMatrix();
    void updateAlpha();

    float hue = 0;
    hue::Mat3 colorMatrix{};
};
