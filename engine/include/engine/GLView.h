// The view the game draws into: the window's frame size, the GL context attributes asked for
// before the surface exists, and the design resolution the game is authored in. With the
// exact-fit policy each window axis is scaled on its own, with no letterbox and no cropping.
//
//     eng::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8});
//     view->setDesignResolutionSize(1024, 768, eng::ResolutionPolicy::ExactFit);
#pragma once

#include <string>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace eng {

struct GLContextAttrs {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8;
};

enum class ResolutionPolicy { ExactFit };

class GLView : public Ref {
  public:
    // `frameSize`: the window in pixels, as the platform that made it knows it.
    static GLView* create(std::string name, Size frameSize);
    static void setGLContextAttrs(const GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    const std::string& getName() const { return name_; }
    void setFrameSize(Size size) { frame_ = size; }
    Size getFrameSize() const { return frame_; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size getDesignResolutionSize() const { return design_; }
    bool hasDesignResolution() const { return design_.width > 0 && design_.height > 0; }
    // Window pixel (origin top-left, y down) to design units (origin bottom-left, y up).
    Vec2 windowToDesign(Vec2 pixel) const;

  private:
    GLView() = default;
    std::string name_;
    Size frame_;
    Size design_;
};

}  // namespace eng
