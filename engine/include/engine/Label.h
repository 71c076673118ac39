// A line (or lines, split at '\n') of text in a TrueType font, drawn as one picture like a sprite
// and placed by its anchor (the centre by default). Its content size is the text's real extent
// at the font size; changing the text or its colour redraws the picture.
//
//     auto* title = eng::Label::createWithTTF("Om Jai Jagdish", "plantc.ttf", 28);
//     title->setTextColor({255, 220, 0, 255});
//     button->addChild(title);
//
// The font (TrueType or OpenType) is read from the assets; a missing, damaged or unusable one
// falls back to the system's DejaVu Sans (logged once per name); with no font at all the label
// stays empty (0 x 0) and draws nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/Sprite.h"

namespace eng {

class Texture;

class Label : public Sprite {
  public:
    // Null only for a font size that is not a positive number up to kMaxFontSize.
    static Label* createWithTTF(std::string_view text, std::string_view fontFile, float fontSize);
    static constexpr float kMaxFontSize = 1024;
    ~Label() override;
    bool initWithTTF(std::string_view text, std::string_view fontFile, float fontSize);

    void setString(std::string_view text);
    const std::string& getString() const { return text_; }
    // Colour of the glyphs (straight alpha); white by default. The node colour still tints it.
    void setTextColor(Color4B color);
    Color4B getTextColor() const { return textColor_; }
    const std::string& getFontFile() const { return fontFile_; }
    float getFontSize() const { return fontSize_; }
    // False when neither the font nor the fallback could be loaded.
    bool hasFont() const { return hasFont_; }

    std::string_view typeName() const override { return "Label"; }

  private:
    void redraw();

    std::string text_;
    std::string fontFile_;
    float fontSize_ = 0;
    Color4B textColor_{255, 255, 255, 255};
    bool hasFont_ = false;
    OwnedPicture glyphs_;  // the label's own picture, made again from its text when needed
};

}  // namespace eng
