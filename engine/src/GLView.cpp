/*
 * Keeps a window's name, frame size and design resolution, and maps window pixels to design
 * coordinates. The context attributes belong to no view, so they can be set before one is created.
 */
#include "engine/GLView.h"

#include "ContextSlots.h"

namespace eng {
namespace {
// The attributes the application asked for, in the context's slot.
struct Attributes {
    GLContextAttrs attrs;
};
GLContextAttrs& attributes() {
    return detail::part<Attributes>(detail::Slot::ViewAttributes).attrs;
}
}  // namespace

GLView* GLView::create(std::string name, Size frameSize) {
    auto* v = new GLView();
    v->name_ = std::move(name);
    v->frame_ = frameSize;
    v->autorelease();
    return v;
}

void GLView::setGLContextAttrs(const GLContextAttrs& attrs) {
    attributes() = attrs;
}
GLContextAttrs GLView::getGLContextAttrs() {
    return attributes();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy) {
    design_ = {width, height};
}

// Flips y and scales each axis on its own: in an 800 x 600 frame with a 400 x 300 design, pixel
// (200, 150) becomes (100, 225).
Vec2 GLView::windowToDesign(Vec2 pixel) const {
    const Size d = hasDesignResolution() ? design_ : frame_;
    if (frame_.width <= 0 || frame_.height <= 0) return pixel;
    return {pixel.x * d.width / frame_.width, (frame_.height - pixel.y) * d.height / frame_.height};
}

}  // namespace eng
