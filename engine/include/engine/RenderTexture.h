// An off-screen picture the game draws nodes into, shown on screen as a sprite. Between begin()
// and end() every visit() of a node lands in the picture instead of the window, each with its
// own blend function, so a brush drawn with (zero, one minus source alpha) clears a hole.
//
//     auto* rt = eng::RenderTexture::create(1024, 768);
//     rt->clear(0, 0, 0, 0);
//     rt->begin(); rt->drawNode(laddu); rt->end();
#pragma once

#include "engine/Sprite.h"

namespace eng {

class Texture;

class RenderTexture : public Node {
public:
    static RenderTexture* create(int width, int height);
    bool init(int width, int height);

    // Fills the picture with one colour (channels 0..1, stored premultiplied).
    void clear(float r, float g, float b, float a);
    void begin();
    // Draws `node` into the picture at its place in its parent's space (the picture covers
    // the parent's space one unit to one pixel). Only between begin() and end().
    void drawNode(Node* node);
    void end();
    Sprite* getSprite() const { return sprite_; }
    Texture* getTexture() const { return texture_; }
    std::string_view typeName() const override { return "RenderTexture"; }

private:
    Texture* texture_ = nullptr;  // owned by the texture cache
    Sprite* sprite_ = nullptr;    // child
    bool drawing_ = false;
};

}  // namespace eng
