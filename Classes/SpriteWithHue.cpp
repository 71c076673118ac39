/*
 * Builds a colour rotation matrix and feeds it, with the opacity, to a fragment program that
 * sprites share through the program cache. The texture initialisers funnel into the three-argument
 * one, which sets the hue to 0, attaches a program state and triggers the first upload. After that
 * setHue rebuilds the matrix alone, while updateColor refreshes both the matrix and the alpha
 * uniform, since both depend on the opacity.
 */
#include "SpriteWithHue.h"

#include <cmath>

#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/Texture.h"

namespace hue {

void xRotateMat(Mat3& m, float rs, float rc) {
    m = {{{1, 0, 0}, {0, rc, rs}, {0, -rs, rc}}};
}

void yRotateMat(Mat3& m, float rs, float rc) {
    m = {{{rc, 0, -rs}, {0, 1, 0}, {rs, 0, rc}}};
}

void zRotateMat(Mat3& m, float rs, float rc) {
    m = {{{rc, rs, 0}, {-rs, rc, 0}, {0, 0, 1}}};
}

void matrixMult(const Mat3& a, const Mat3& b, Mat3& c) {
    // The product is built in a temporary because hueMatrix passes m as both input and output;
    // writing into c directly would overwrite entries still to be read.
    Mat3 t;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            t[y][x] = b[y][0] * a[0][x] + b[y][1] * a[1][x] + b[y][2] * a[2][x];
    c = t;
}

void premultiplyAlpha(Mat3& m, float alpha) {
    for (auto& row : m)
        for (float& v : row) v *= alpha;
}

void hueMatrix(Mat3& m, float angle) {
    // Turn the grey axis onto z (about x, then y), turn about z, then turn back.
    float mag = 1.4142135f;  // sqrt(2)
    // With a colour taken as a row vector, sine and cosine of 1/sqrt(2) send grey (1, 1, 1) to (1,
    // 0, sqrt(2)), which clears y.
    const float xrs = 1 / mag, xrc = 1 / mag;
    xRotateMat(m, xrs, xrc);

    mag = 1.7320508f;  // sqrt(3)
    // This turn takes (1, 0, sqrt(2)) on to (0, 0, sqrt(3)), so grey lies on z and the turn about
    // z leaves it alone.
    const float yrs = -1 / mag;
    const float yrc = float(1.4142135623730951 / double(mag));
    Mat3 t;
    yRotateMat(t, yrs, yrc);
    matrixMult(t, m, m);

    const float zrs = float(std::sin(double(angle)));
    const float zrc = float(std::cos(double(angle)));
    zRotateMat(t, zrs, zrc);
    matrixMult(t, m, m);

    // Negated sines undo the two tilts in reverse order; at angle 0 the whole product is the
    // identity, apart from rounding.
    yRotateMat(t, -yrs, yrc);
    matrixMult(t, m, m);

    xRotateMat(t, -xrs, xrc);
    matrixMult(t, m, m);
}

const char* colorRotationShaderBody() {
    return R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform mat3 u_hue;
uniform float u_alpha;
void main() {
    vec4 texel = texture2D(u_texture, v_texCoord);
    vec3 rgb = u_hue * texel.rgb;
    gl_FragColor = vec4(rgb, texel.a * u_alpha);
}
)";
}

}  // namespace hue

SpriteWithHue* SpriteWithHue::create(std::string_view pictureFile) {
    auto* sprite = new SpriteWithHue();
    if (!sprite->initWithFile(pictureFile)) {
        // The sprite is not yet autoreleased, so a failed one has to be deleted here.
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

SpriteWithHue* SpriteWithHue::createWithTexture(eng::Texture* texture) {
    auto* sprite = new SpriteWithHue();
    if (!sprite->initWithTexture(texture)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

bool SpriteWithHue::initWithTexture(eng::Texture* texture) {
    // A null texture is only logged here; it goes on with an empty rectangle and the base
    // initialiser decides the result.
    if (!texture) eng::log::debug("SpriteWithHue", "Invalid texture for sprite");
    return initWithTexture(texture, eng::Rect{{0, 0}, texture ? texture->size() : eng::Size{}});
}

bool SpriteWithHue::initWithTexture(eng::Texture* texture, const eng::Rect& rect) {
    return initWithTexture(texture, rect, false);
}

bool SpriteWithHue::initWithTexture(eng::Texture* texture, const eng::Rect& rect, bool rotated) {
    // The qualified call reaches the base class; an unqualified one would call this override again
    // without end.
    const bool ok = eng::Sprite::initWithTexture(texture, rect, rotated);
    if (ok) {
        setupDefaultSettings();
        initShader();
    }
    return ok;
}

bool SpriteWithHue::initWithSpriteFrame(const eng::SpriteFrame* frame) {
    if (!frame) {
        eng::log::debug("SpriteWithHue", "Invalid spriteFrame for sprite");
        return false;
    }
    if (!initWithTexture(frame->texture, frame->rect, frame->rotated)) return false;
    setSpriteFrame(*frame);
    return true;
}

void SpriteWithHue::setupDefaultSettings() {
    hue = 0;
}

void SpriteWithHue::initShader() {
    auto& cache = eng::ProgramCache::get();
    eng::Program* program = cache.getProgram(hue::kProgramKey);
    if (!program) {
        program = eng::Program::create(eng::shaders::kPositionTextureColorNoMvpVert,
                                       hue::colorRotationShaderBody());
        cache.addProgram(hue::kProgramKey, program);
    }
    setProgramState(eng::ProgramState::create(program));
    // Must follow setProgramState: without a state both uniform updates are skipped.
    updateColor();
}

void SpriteWithHue::setHue(float angle) {
    hue = angle;
    updateColorMatrix();
}

float SpriteWithHue::getAlpha() const {
    return float(getDisplayedOpacity() / 255.0);
}

void SpriteWithHue::updateColor() {
    eng::Sprite::updateColor();
    updateColorMatrix();
    updateAlpha();
}

void SpriteWithHue::updateColorMatrix() {
    // hueMatrix overwrites every entry, so the opacity factor does not accumulate over repeated
    // calls. At opacity 51 the factor is 0.2.
    hue::hueMatrix(colorMatrix, hue);
    hue::premultiplyAlpha(colorMatrix, getAlpha());
    eng::ProgramState* state = getProgramState();
    if (!state) return;  // before initShader: the matrix is uploaded once the state exists
    // The state belongs to this sprite, so the callback never outlives it.
    state->setUniformCallback("u_hue", [this](eng::ProgramState& s) {
        float values[9];
        // Flattened row by row: entry [1][2] lands in values[5].
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) values[3 * i + j] = colorMatrix[size_t(i)][size_t(j)];
        s.setUniformMat3("u_hue", values);
    });
}

void SpriteWithHue::updateAlpha() {
    if (eng::ProgramState* state = getProgramState()) state->setUniform("u_alpha", getAlpha());
}
