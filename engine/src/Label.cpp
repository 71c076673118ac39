#include "engine/Label.h"

#include <cmath>

#include "Font.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"

namespace eng {

Label* Label::createWithTTF(std::string_view text, std::string_view fontFile, float fontSize) {
    auto* label = new Label();
    if (!label->initWithTTF(text, fontFile, fontSize)) {
        delete label;
        return nullptr;
    }
    label->autorelease();
    return label;
}

Label::~Label() {
    if (!glyphs_) return;
    if (Renderer* renderer = Director::get().getRenderer()) renderer->releaseTexture(*glyphs_);
}

bool Label::initWithTTF(std::string_view text, std::string_view fontFile, float fontSize) {
    // Written as a negated range so that a NaN size, which fails both comparisons, is refused as
    // well.
    if (!(fontSize > 0 && fontSize <= kMaxFontSize)) {
        log::error("font", "label font size %g refused (0 < size <= %g)", double(fontSize),
                   double(kMaxFontSize));
        return false;
    }
    if (!Sprite::init()) return false;
    text_ = std::string(text);
    fontFile_ = std::string(fontFile);
    fontSize_ = fontSize;
    // A font that is not found does not fail the init; redraw only records it in hasFont_.
    redraw();
    return true;
}

void Label::setString(std::string_view text) {
    if (text == text_) return;
    text_ = std::string(text);
    redraw();
}

void Label::setTextColor(Color4B color) {
    if (color == textColor_) return;
    textColor_ = color;
    redraw();
}

namespace {

// The label's picture: its text in its font and colour, premultiplied; width and height set.
std::vector<uint8_t> glyphPixels(const std::string& fontFile, const std::string& text, float size,
                                 Color4B color, int& width, int& height, bool& hasFont) {
    // Looked up each time rather than kept: the font cache may be emptied between tests.
    const font::Face* face = font::find(fontFile);
    hasFont = face != nullptr;
    font::Bitmap bitmap;
    if (face) bitmap = font::render(*face, text, size);
    std::vector<uint8_t> pixels(bitmap.coverage.size() * 4);
    const unsigned a = color.a;
    for (size_t i = 0; i < bitmap.coverage.size(); ++i) {
        const unsigned alpha = (bitmap.coverage[i] * a + 127) / 255;  // premultiplied below
        pixels[i * 4] = uint8_t((color.r * alpha + 127) / 255);
        pixels[i * 4 + 1] = uint8_t((color.g * alpha + 127) / 255);
        pixels[i * 4 + 2] = uint8_t((color.b * alpha + 127) / 255);
        pixels[i * 4 + 3] = uint8_t(alpha);
    }
    width = bitmap.width;
    height = bitmap.height;
    return pixels;
}

}  // namespace

void Label::redraw() {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels =
        glyphPixels(fontFile_, text_, fontSize_, textColor_, width, height, hasFont_);
    if (glyphs_ && glyphs_->width() == width && glyphs_->height() == height) {
        // Same size: refill in place; the version tells a GPU backend to upload again.
        glyphs_->mutablePixels() = std::move(pixels);
        glyphs_->touch();
    } else {
        auto next =
            std::make_unique<Texture>("label:" + fontFile_, width, height, std::move(pixels));
        if (Renderer* renderer = Director::get().getRenderer(); renderer && glyphs_)
            renderer->releaseTexture(*glyphs_);
        glyphs_.reset(std::move(next));
    }
    // Once a GPU backend has the picture its CPU copy goes; this makes it again when asked for.
    glyphs_->setSource([font = fontFile_, text = text_, size = fontSize_, color = textColor_] {
        int w = 0, h = 0;
        bool found = false;
        return glyphPixels(font, text, size, color, w, h, found);
    });
    setTexture(glyphs_.get());
}

}  // namespace eng
