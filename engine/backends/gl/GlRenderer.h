// The one GL renderer of every windowed backend. It makes no context: it draws into whatever
// context is current (the SDL platform makes one, desktop GL or GL ES), and keeps to what
// OpenGL ES 2.0 and WebGL 1 offer on all of them: GLSL ES 1.00 programs, vertex buffers and
// 16-bit indices, RGBA/unsigned-byte pictures without mipmaps and clamped to their edges, render
// targets as framebuffer objects on a texture. Quads are gathered into batches that share a
// texture, a blend function and a program state. Pictures are uploaded premultiplied and again
// whenever their version changes; a render target is read back into its pixels at endTarget so
// that CPU-side code sees what was drawn. The context must stay current for its whole life.
//
//     eng::gl::GlRenderer renderer;               // context current
//     if (!renderer.init()) return;               // default program did not compile
//     renderer.setDrawableSize(w, h);             // window pixels, every frame
//     eng::Director::get().setRenderer(&renderer);
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Renderer.h"
#include "gl/GlContext.h"

namespace eng {
class Program;
}

namespace eng::gl {

class GlRenderer : public Renderer {
  public:
    // What one frame cost (between two beginFrame calls).
    struct FrameStats {
        int quads = 0;
        int drawCalls = 0;
        int uploads = 0;  // texture uploads, render target readbacks excluded
    };

    GlRenderer();
    // Deletes every GL object it made; the context must still be current.
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Reads the current context, builds the default program and the buffers; false (logged)
    // when the context is older than GL 2.0 / GL ES 2.0 or GL cannot do it. The framebuffer
    // bound now is the one window frames are drawn into.
    bool init();
    // The context init found.
    const ContextInfo& context() const { return context_; }
    // The window's drawable size in pixels: the viewport of window frames.
    void setDrawableSize(int width, int height);

    void beginFrame(Size designSize) override;
    void submit(const Quad& quad) override;
    void fadeOverlay(uint8_t alpha) override;
    // Draws what is still batched. The frame stays open for the platform's overlays until
    // framePresented.
    void endFrame() override;
    void beginTarget(Texture& target) override;
    void endTarget() override;
    // Frees the GL texture (and framebuffer) of a picture that is about to be destroyed.
    void releaseTexture(Texture& texture) override;
    // Uploads arrived pictures, about kUploadBytesPerFrame a frame (at least one picture), so
    // that a new scene's pictures reach the GPU over a few held frames instead of in one.
    void prepareTextures(std::vector<Texture*>& arrived) override;
    static constexpr size_t kUploadBytesPerFrame = 4u << 20;
    void clearTarget(Texture& target, Color4B color) override;
    // The window as drawn so far this frame (batched quads included), top row first. False
    // once the frame was shown and before the next one began, or where GL fails.
    bool readPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;

    // Draws what is batched (the platform calls it before showing the frame).
    void flush();
    // Flushes and waits until GL has drawn everything (benchmarks).
    void finish();
    // The platform showed the frame: the back buffer is undefined until the next beginFrame.
    void framePresented() { frameOpen_ = false; }
    // True between beginFrame and framePresented.
    bool isFrameOpen() const { return frameOpen_; }
    const FrameStats& currentFrame() const { return current_; }
    const FrameStats& lastFrame() const { return last_; }
    int64_t framesBegun() const { return frames_; }
    Size designSize() const { return design_; }

  private:
    struct Vertex {
        float x, y;  // clip space
        float u, v;
        uint8_t color[4];
    };
    struct UniformValue {
        std::string name;
        std::vector<float> values;
        bool operator==(const UniformValue&) const = default;
    };
    // A linked program and where its inputs are.
    struct GlProgram {
        uint32_t id = 0;
        int position = -1, texCoord = -1, color = -1, sampler = -1;
        std::unordered_map<std::string, int> uniforms;
    };
    struct TextureRecord {
        const Texture* texture;  // may be gone already: only compared, never read
        int width, height;       // as allocated on the GPU
    };
    struct Batch {
        uint32_t texture = 0;
        BlendFunc blend;
        uint32_t program = 0;  // GL name of the program drawn with
        std::vector<UniformValue> uniforms;
    };

    bool firstTime(std::string key) { return logged_.insert(std::move(key)).second; }
    uint32_t textureFor(const Texture& texture);
    uint32_t framebufferFor(Texture& target);
    GlProgram* programFor(Program* program);
    bool link(GlProgram& out, const std::string& vertex, const std::string& fragment,
              const std::string& what);
    void bindSurface();
    void applyState();
    void drawBatch();
    Vec2 toClip(Vec2 design) const;
    void release();

    bool ready_ = false;
    ContextInfo context_;
    uint32_t surface_ = 0;  // the window's framebuffer (not 0 everywhere)
    int drawableW_ = 1024, drawableH_ = 768;
    Size design_{1024, 768};
    bool frameOpen_ = false;
    Texture* target_ = nullptr;
    uint32_t vao_ = 0, vbo_ = 0, ibo_ = 0;
    uint32_t white_ = 0;     // 1 x 1 white texture for solid quads
    uint32_t feedback_ = 0;  // copy of a target that is sampled while drawn into
    int feedbackW_ = 0, feedbackH_ = 0;
    GlProgram default_;
    std::vector<Vertex> vertices_;
    Batch batch_;
    bool batchOpen_ = false;
    // GL name -> the texture or program it was made for, so that a handle left on an object by
    // an earlier context (or by an object since destroyed at the same address) is never reused.
    std::unordered_map<uint32_t, TextureRecord> textureOwner_;
    std::unordered_map<uint32_t, uint32_t> framebuffers_;  // texture name -> FBO name
    std::unordered_map<uint32_t, std::unique_ptr<GlProgram>> programs_;
    std::unordered_map<uint32_t, const Program*> programOwner_;
    FrameStats current_, last_;
    int64_t frames_ = 0;
    std::set<std::string> logged_;
};

}  // namespace eng::gl
