// A sprite shows one picture (or a rectangle of it), placed by its anchor point. Its picture can
// be swapped by file name; its size follows the picture. Flips, tint, opacity and blending apply
// when drawn; a program state, when set, draws it through that shader program instead.
//
//     auto* bell = eng::Sprite::create("MS_Bell1.png");
//     bell->setTexture("MS_Bell2.png");           // swap the picture
#pragma once

#include <string>
#include <string_view>

#include "engine/Node.h"
#include "engine/Program.h"
#include "engine/Texture.h"

namespace eng {

// A rectangle of a texture, in pixels from the top-left corner.
struct SpriteFrame {
    Texture* texture = nullptr;
    Rect rect;
    bool rotated = false;
};

class Sprite : public Node {
  public:
    static Sprite* create();
    static Sprite* create(std::string_view pictureFile);
    ~Sprite() override;

    bool init() override;
    virtual bool initWithFile(std::string_view pictureFile);
    virtual bool initWithTexture(Texture* texture);
    virtual bool initWithTexture(Texture* texture, const Rect& rect);
    virtual bool initWithTexture(Texture* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(const SpriteFrame* frame);

    // Shows another picture; the content size becomes the picture's size.
    void setTexture(std::string_view pictureFile);
    void setTexture(Texture* texture);
    Texture* getTexture() const { return texture_; }
    // The file name of the picture shown ("" when made from a texture in memory).
    const std::string& getPictureName() const;
    void setTextureRect(const Rect& rect);
    const Rect& getTextureRect() const { return rect_; }
    void setSpriteFrame(const SpriteFrame& frame);

    void setFlippedX(bool f) { flipX_ = f; }
    void setFlippedY(bool f) { flipY_ = f; }
    bool isFlippedX() const { return flipX_; }
    bool isFlippedY() const { return flipY_; }
    void setBlendFunc(BlendFunc b) { blend_ = b; }
    BlendFunc getBlendFunc() const { return blend_; }
    // The sprite keeps its program state alive.
    void setProgramState(ProgramState* state);
    ProgramState* getProgramState() const { return program_; }

    void draw(Renderer& renderer, const Affine& toWorld, uint8_t displayedOpacity) override;
    std::string_view typeName() const override { return "Sprite"; }

  protected:
    TextureUse texture_;  // owned by the texture cache, kept there while shown
    Rect rect_;
    bool flipX_ = false, flipY_ = false;
    BlendFunc blend_;
    ProgramState* program_ = nullptr;  // retained
};

}  // namespace eng
