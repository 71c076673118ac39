// The drawing interface every backend implements. Nodes reduce what they show to textured
// quads in window space (design units), which the backend batches (GL) or rasterises into a
// pixel buffer (headless render targets). A quad with a program state is drawn through that
// program; otherwise through the default textured-and-tinted one. Whatever a backend keeps for a
// picture or a program (GPU storage and its handles) is its own, found from the object it is
// for; the engine's objects carry none of it.
//
//     renderer.submit(quad);                   // during Director's draw
//     renderer.beginTarget(rt); ...; renderer.endTarget();   // draw into an off-screen target
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/Types.h"

namespace eng {

class Texture;
class ProgramState;

struct QuadVertex {
    Vec2 pos;       // window space, design units
    Vec2 uv;        // 0..1, v = 0 at the picture's top row
    Color4B color;  // tint and opacity, premultiplied
};

// Vertices in the order bottom-left, bottom-right, top-left, top-right.
struct Quad {
    std::array<QuadVertex, 4> v;
    Texture* texture = nullptr;  // null: solid colour (the backend may upload it, or read it back)
    BlendFunc blend;
    ProgramState* program = nullptr;  // null: default program
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    // Start of the frame's drawing: clear the window to black.
    virtual void beginFrame(Size designSize) = 0;
    virtual void submit(const Quad& quad) = 0;
    // Full-window black with this opacity over what was drawn so far (fade transitions).
    virtual void fadeOverlay(uint8_t alpha) = 0;
    virtual void endFrame() = 0;

    // Redirect submitted quads into `target` (its pixel size equals its design size) until
    // endTarget. Nesting is not supported.
    virtual void beginTarget(Texture& target) = 0;
    virtual void endTarget() = 0;
    // Fill `target` with one colour (premultiplied).
    virtual void clearTarget(Texture& target, Color4B color) = 0;
    // `texture` is about to be destroyed (a render target's picture): drop what the backend
    // keeps for it (GPU storage, an open target).
    virtual void releaseTexture(Texture& texture) { (void)texture; }
    // What this backend drew into `target` where the CPU cannot see it (it said so with
    // Texture::setDrawnBy), copied into `pixels`, the target's CPU copy (width*height*4 bytes,
    // top row first). Called when something asks for the target's pixels, never at endTarget.
    // False when it cannot now (its context is lost): the copy stays as it was.
    virtual bool readBack(const Texture& target, std::vector<uint8_t>& pixels) {
        (void)target;
        (void)pixels;
        return false;
    }
    // Bytes this backend holds for `texture` (its GPU copy); 0 when it holds none.
    virtual size_t gpuBytes(const Texture& texture) const {
        (void)texture;
        return 0;
    }
    // Pictures loaded from files whose pixels are in, oldest first, offered before each frame is
    // drawn (but not in a frame that was handed a new scene: building it was that frame's work):
    // a GPU backend uploads as many as its share of a frame allows and takes them off the list;
    // the rest wait for the next frame. A backend with nothing to upload empties it.
    virtual void prepareTextures(std::vector<Texture*>& arrived) { arrived.clear(); }

    // Window pixels of the last frame as RGBA8, top row first; empty where there is no window.
    virtual bool readPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
        (void)rgba;
        (void)width;
        (void)height;
        return false;
    }
};

}  // namespace eng
