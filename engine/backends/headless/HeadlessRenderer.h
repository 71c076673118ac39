// The headless renderer draws every quad in software, the way the GL backend does: two
// triangles per quad sampled at pixel centres, texel times vertex colour (premultiplied), the GL
// blend factors, channels clamped to 0..1 and stored as RGBA8 premultiplied. Render targets are
// always drawn; the window only when asked for, since scene tests need no pixels. It also counts
// the quads of each frame and keeps the uniforms each program state had at its last draw.
//
//     eng::HeadlessRenderer renderer({.rasteriseWindow = true});
//     eng::Director::get().setRenderer(&renderer);
//     eng::Director::get().mainLoop(16667);
//     renderer.readPixels(rgba, width, height);   // top row first
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Renderer.h"

namespace eng {

enum class Sampling {
    Nearest,   // the texel under the sample point
    Bilinear,  // the four nearest texels weighted, clamped to the edge (GL_LINEAR)
};

struct HeadlessRendererOptions {
    bool rasteriseWindow = false;  // render targets are drawn whatever this says
    Sampling sampling = Sampling::Bilinear;
};

class HeadlessRenderer : public Renderer {
  public:
    // What was submitted between two endFrame calls (a whole Director frame, input handlers
    // drawing into render targets included).
    struct FrameStats {
        int quads = 0;         // every quad submitted
        int targetQuads = 0;   // of those, the ones drawn into a render target
        int programQuads = 0;  // of those, the ones with a program state
        int fades = 0;         // fadeOverlay calls
        int lastFadeAlpha = -1;
    };
    // Uniform name -> values (1 for a float, 9 for a mat3), as they stood when uploaded.
    using UniformValues = std::map<std::string, std::vector<float>, std::less<>>;

    explicit HeadlessRenderer(HeadlessRendererOptions options = {});

    void setWindowRasterised(bool on) { options_.rasteriseWindow = on; }
    bool isWindowRasterised() const { return options_.rasteriseWindow; }
    // Rasterises only the next frame's window (a screenshot without paying for every frame).
    void captureNextFrame() { captureNext_ = true; }
    void setSampling(Sampling sampling) { options_.sampling = sampling; }
    Sampling sampling() const { return options_.sampling; }

    void beginFrame(Size designSize) override;
    void submit(const Quad& quad) override;
    void fadeOverlay(uint8_t alpha) override;
    void endFrame() override;
    void beginTarget(Texture& target) override;
    void endTarget() override;
    void clearTarget(Texture& target, Color4B color) override;
    void releaseTexture(Texture& texture) override;
    // False unless the last frame begun had its window rasterised.
    bool readPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;

    // The frame being gathered, and the last one completed by endFrame.
    const FrameStats& currentFrame() const { return current_; }
    const FrameStats& lastFrame() const { return last_; }
    int64_t framesDrawn() const { return frames_; }
    int64_t totalQuads() const { return totalQuads_; }

    // The uniforms `state` held at its last draw (after its callbacks ran), or null if it was
    // never drawn. Keyed by address: a state destroyed and another made at the same address
    // share the record until the new one is drawn.
    const UniformValues* uniformsAtLastDraw(const ProgramState* state) const;
    void forgetUniforms() { uniforms_.clear(); }

    // The window pixels (premultiplied RGBA8, top row first); empty when the frame is not
    // rasterised.
    const std::vector<uint8_t>& windowPixels() const { return window_; }
    int windowWidth() const { return windowW_; }
    int windowHeight() const { return windowH_; }

  private:
    // True the first time `key` is seen: faults met on every frame are logged once.
    bool firstTime(std::string key) { return logged_.insert(std::move(key)).second; }

    HeadlessRendererOptions options_;
    std::vector<uint8_t> window_;
    int windowW_ = 0, windowH_ = 0;
    bool captureNext_ = false;
    bool frameRasterised_ = false;  // the window of the frame being drawn has pixels
    Texture* target_ = nullptr;
    std::vector<uint8_t> feedback_;  // copy of a target sampled while it is drawn into
    FrameStats current_, last_;
    int64_t frames_ = 0;
    int64_t totalQuads_ = 0;
    std::unordered_map<const ProgramState*, UniformValues> uniforms_;
    std::set<std::string> logged_;
};

}  // namespace eng
