// An off-screen picture the game draws nodes into, shown on screen as a sprite. Between begin()
// and end() every drawNode lands in the picture instead of the window, each node with its own
// blend function, so a brush drawn with (zero, one minus source alpha) clears a hole.
//
//     auto* rt = eng::RenderTexture::create(1024, 768);
//     rt->setPosition(512, 384);                 // the picture is centred on the node's position
//     rt->clear(0, 0, 0, 0);
//     rt->begin(); rt->drawNode(laddu); rt->end();
//
// The picture follows the Texture layout (RGBA8 premultiplied, top row first), so its sprite
// shows it upright with no flip; a GPU backend that draws into it keeps that orientation. A GPU
// backend keeps what was drawn on the GPU: the picture's CPU pixels catch up only when something
// asks for them (getTexture()->pixels(): a screenshot, a test), never at end(), and the backend
// draws the content again itself after a context loss. The picture belongs to the render texture
// and dies with it (the texture cache counts it, see OwnedPicture). Drawing goes through the
// renderer installed in the Director; with none, drawNode only logs.
#pragma once

#include "engine/Sprite.h"
#include "engine/Texture.h"

namespace eng {

class Renderer;

class RenderTexture : public Node {
  public:
    // Null for a side outside 1..4096.
    static RenderTexture* create(int width, int height);
    ~RenderTexture() override;
    bool init(int width, int height);

    // Fills the picture with one colour (channels 0..1, stored premultiplied).
    void clear(float r, float g, float b, float a);
    void begin();
    // Draws `node` (and its subtree) into the picture at its place in its parent's space: the
    // picture covers that space from (0, 0), one unit to one pixel. Only between begin() and
    // end(); hidden nodes draw nothing.
    void drawNode(Node* node);
    void end();
    bool isDrawing() const { return drawing_; }
    // The sprite (a child) that shows the picture, centred in the node's content rectangle.
    Sprite* getSprite() const { return sprite_; }
    Texture* getTexture() const { return texture_.get(); }
    std::string_view typeName() const override { return "RenderTexture"; }

  private:
    OwnedPicture texture_;
    Sprite* sprite_ = nullptr;         // child
    Renderer* drawingWith_ = nullptr;  // the renderer begin() opened the target on
    bool drawing_ = false;
    bool loggedNoRenderer_ = false;
};

}  // namespace eng
