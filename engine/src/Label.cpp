/*
 * Turns text into a texture that the sprite base shows. createWithTTF allocates the label and runs
 * initWithTTF, which stores text, font and size and then calls redraw; setString and setTextColor
 * change one value and call redraw again. redraw renders the text to a coverage bitmap, tints it
 * with the text colour and stores the pixels in glyphs_, which the label owns, so the renderer is
 * told before that texture goes away.
 */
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

void Label::redraw() {
    // Looked up each time rather than kept: the font cache may be emptied between tests.
    const font::Face* face = font::find(fontFile_);
    hasFont_ = face != nullptr;
    font::Bitmap bitmap;
    if (face) bitmap = font::render(*face, text_, fontSize_);

    std::vector<uint8_t> pixels(bitmap.coverage.size() * 4);
    const unsigned a = textColor_.a;
    for (size_t i = 0; i < bitmap.coverage.size(); ++i) {
        // Adding 127 before dividing by 255 rounds to the nearest value: coverage 128 with a = 128
        // gives 16511 / 255 = 64, and a red of 200 then becomes 12927 / 255 = 50.
        const unsigned alpha = (bitmap.coverage[i] * a + 127) / 255;  // premultiplied below
        pixels[i * 4] = uint8_t((textColor_.r * alpha + 127) / 255);
        pixels[i * 4 + 1] = uint8_t((textColor_.g * alpha + 127) / 255);
        pixels[i * 4 + 2] = uint8_t((textColor_.b * alpha + 127) / 255);
        pixels[i * 4 + 3] = uint8_t(alpha);
    }
    if (glyphs_ && glyphs_->width() == bitmap.width && glyphs_->height() == bitmap.height) {
        // Same size: refill in place; the version tells a GPU backend to upload again.
        glyphs_->mutablePixels() = std::move(pixels);
        glyphs_->touch();
    } else {
        auto next = std::make_unique<Texture>("label:" + fontFile_, bitmap.width, bitmap.height,
                                              std::move(pixels));
        // The renderer must let go of the old texture before the assignment below destroys it.
        if (Renderer* renderer = Director::get().getRenderer(); renderer && glyphs_)
            renderer->releaseTexture(*glyphs_);
        glyphs_ = std::move(next);
    }
    setTexture(glyphs_.get());
}

}  // namespace eng
