// The one GL renderer of every windowed backend. It makes no context: it draws into whatever
// context is current (the SDL platform makes one, desktop GL or GL ES), and keeps to what
// OpenGL ES 2.0 and WebGL 1 offer on all of them: GLSL ES 1.00 programs (under the #version line
// each context needs), vertex buffers and 16-bit indices, RGBA/unsigned-byte pictures without
// mipmaps and clamped to their edges, no side over GL_MAX_TEXTURE_SIZE, render targets as
// framebuffer objects on a texture. Quads are gathered into batches that share a texture, a
// blend function and a program state.
//
// Every GL object is the renderer's own, under typed handles in its own tables, found from the
// engine object it is for (a picture, a program, a render target), which carries none of it.
// Pictures are uploaded premultiplied when first drawn and again whenever their version changes;
// a picture over the texture size limit is uploaded scaled down and drawn at its own size. What
// is drawn into a render target stays on the GPU: the target's CPU pixels are read back only
// when something asks for them (Texture::pixels), and the renderer keeps, for each target, what
// it needs to draw its content again: its CPU pixels as of the last upload, clear or read-back,
// and the quads drawn into it since (each with its picture, blending, program and uniforms).
//
// Context loss: after contextLost() the renderer makes no GL call and draws nothing, while the
// game goes on (quads drawn into render targets are still recorded); contextRestored() builds the
// default program, the buffers and every render target's content again in the context current
// then, and every other picture and program is rebuilt from its source (its file, its kept or
// remade pixels, its shader text) when it is next drawn, so that the next frame matches the one
// before the loss. The context must be current whenever the renderer is called otherwise.
//
//     eng::gl::GlRenderer renderer;               // context current
//     if (!renderer.init()) return;               // default program did not compile
//     renderer.setDrawableSize(w, h);             // window pixels, every frame
//     eng::Director::get().setRenderer(&renderer);
//     renderer.contextLost(); ... renderer.contextRestored();   // the platform says so
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Program.h"
#include "engine/Ref.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "gl/GlContext.h"

namespace eng::gl {

struct RendererOptions {
    // > 0: pictures are held to this largest side even where the context allows more (tests of
    // what an old phone's 2048 does, with smaller pictures).
    int maxTextureSize = 0;
};

class GlRenderer : public Renderer {
  public:
    // What one frame cost (between two beginFrame calls).
    struct FrameStats {
        int quads = 0;
        int drawCalls = 0;
        int uploads = 0;    // picture uploads (a render target's rebuild included)
        int readbacks = 0;  // render targets read back into their CPU pixels
    };
    // Since the renderer was made.
    struct Totals {
        int64_t uploads = 0;
        int64_t readbacks = 0;
        int64_t contextsLost = 0;
        int64_t contextsRestored = 0;
        int64_t targetsRebuilt = 0;  // render targets drawn again after a loss
        int64_t quadsReplayed = 0;   // quads drawn again into them
    };

    explicit GlRenderer(RendererOptions options = {});
    // Deletes every GL object it made (unless the context is lost); the context must still be
    // current. Render targets it drew into get their CPU pixels first.
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Reads the current context, builds the default program and the buffers; false (logged)
    // when the context is older than GL 2.0 / GL ES 2.0 or GL cannot do it. The framebuffer
    // bound now is the one window frames are drawn into.
    bool init();
    // The context init (or the last restore) found.
    const ContextInfo& context() const { return context_; }
    // The largest picture side the GPU holds: GL_MAX_TEXTURE_SIZE, or the forced limit.
    int maxTextureSize() const { return maxTexture_; }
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
    // once the frame was shown and before the next one began, while the context is lost, or
    // where GL fails.
    bool readPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;
    bool readBack(const Texture& target, std::vector<uint8_t>& pixels) override;
    size_t gpuBytes(const Texture& texture) const override;

    // The context is gone, or about to go (a browser's webglcontextlost, an Android reset, a test
    // dropping it): every GL name is forgotten, with no GL call, and nothing is drawn until
    // contextRestored. Quads drawn into render targets meanwhile are recorded all the same.
    void contextLost();
    // A context is current again (the lost one restored, or a new one): builds the renderer's
    // own objects and every render target's content in it; pictures and programs follow when
    // next drawn. False (logged) when it cannot run the renderer; it stays lost then.
    bool contextRestored();
    bool isContextLost() const { return lost_; }
    // A render target's record holds at most this many quads; one more and its content is read
    // back into its CPU pixels once, and the record starts again from there.
    static constexpr size_t kMaxRecordedQuads = 16384;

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
    const Totals& totals() const { return totals_; }
    int64_t framesBegun() const { return frames_; }
    Size designSize() const { return design_; }

  private:
    // GL names, one type per kind of object, so that one is never taken for another.
    template <class Kind>
    struct Name {
        uint32_t id = 0;
        explicit operator bool() const { return id != 0; }
        bool operator==(const Name&) const = default;
    };
    using TextureName = Name<struct TextureKind>;
    using FramebufferName = Name<struct FramebufferKind>;
    using ProgramName = Name<struct ProgramKind>;
    using BufferName = Name<struct BufferKind>;
    using VertexArrayName = Name<struct VertexArrayKind>;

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
        ProgramName id;
        int sampler = -1;
        std::unordered_map<std::string, int> uniforms;
    };
    // A program of the engine's, as this renderer built it. The record holds the program, so
    // that no other program is ever made at its address while the record stands.
    struct ProgramRecord {
        RefPtr<Program> program;
        GlProgram built;      // id 0: not built in this context yet
        bool failed = false;  // logged once, drawn with the default program from then on
    };
    // How one quad drawn into a render target was drawn: its picture (held, so that the cache
    // keeps it while the record needs it), blending, program and the uniforms it had then.
    struct DrawnState {
        TextureUse texture;
        std::weak_ptr<const void> life;  // the picture's
        BlendFunc blend;
        RefPtr<Program> program;
        std::vector<UniformValue> uniforms;
        bool selfSampled = false;  // the quad sampled the target it was drawn into
    };
    struct DrawnQuad {
        std::array<QuadVertex, 4> v;
        uint32_t state;
    };
    // What a render target's content is beyond its CPU pixels: the quads drawn since.
    struct TargetRecord {
        std::vector<DrawnState> states;
        std::vector<DrawnQuad> quads;
        bool warnedLost = false;
        void clear() {
            states.clear();
            quads.clear();
        }
    };
    // A picture as this renderer holds it.
    struct PictureRecord {
        Texture* picture = nullptr;      // the picture it is for, while `life` holds
        std::weak_ptr<const void> life;  // the picture's: expired, it is gone
        TextureName texture;             // 0: not on the GPU in this context
        int width = 0, height = 0;       // as allocated (after the size limit)
        uint64_t version = 0;            // the picture's version the GPU holds
        FramebufferName framebuffer;     // a render target's
        std::unique_ptr<TargetRecord> target;
    };
    struct Batch {
        TextureName texture;
        BlendFunc blend;
        GlProgram* program = nullptr;
        std::vector<UniformValue> uniforms;
    };

    bool firstTime(std::string key) { return logged_.insert(std::move(key)).second; }
    // Builds the renderer's own objects in the current context (init and restore).
    bool setUp();
    // The record of `texture`, made empty when it was another picture's (one since destroyed at
    // the same address).
    PictureRecord& recordOf(Texture& texture);
    // The record of a picture that is drawn into, with its target part.
    PictureRecord& targetRecordOf(Texture& target);
    TextureName textureFor(Texture& texture);
    // Uploads `pixels` of `texture` into its record's GL texture (scaled under the limit).
    void upload(const Texture& texture, PictureRecord& record, const std::vector<uint8_t>& pixels);
    // Draws a render target's recorded quads into it again (its base uploaded already).
    void replay(Texture& target, PictureRecord& record);
    FramebufferName framebufferFor(Texture& target);
    GlProgram* programFor(Program* program);
    bool link(GlProgram& out, const std::string& vertex, const std::string& fragment,
              const std::string& what);
    // Records a quad drawn into the open target.
    void record(Texture& target, const Quad& quad, const std::vector<UniformValue>& uniforms);
    // Adds one quad to the batches (the context is there).
    void draw(const std::array<QuadVertex, 4>& v, Texture* texture, BlendFunc blend,
              GlProgram* program, std::vector<UniformValue> uniforms);
    // Reads the target's GPU content into `pixels` (its CPU size); the record starts again.
    bool readTarget(const Texture& target, PictureRecord& record, std::vector<uint8_t>& pixels);
    // Pictures a record drew with that are going away: the records reading them are read back.
    void forgetFromRecords(const Texture& texture);
    void bindSurface();
    void applyState();
    void drawBatch();
    Vec2 toClip(Vec2 design) const;
    void release();
    // The renderer's own objects (default program, buffers, white picture): deleted, or only
    // forgotten when their context is gone.
    void releaseOwn(bool deleteNames);
    // Drops the records of pictures that are gone; every kSweepFrames frames.
    void sweep();
    static constexpr int64_t kSweepFrames = 600;

    RendererOptions options_;
    bool ready_ = false;
    bool lost_ = false;
    ContextInfo context_;
    std::string vertexPrelude_, fragmentPrelude_;
    int maxTexture_ = 0;
    uint32_t surface_ = 0;  // the window's framebuffer (not 0 everywhere)
    int drawableW_ = 1024, drawableH_ = 768;
    Size design_{1024, 768};
    bool frameOpen_ = false;
    Texture* target_ = nullptr;
    VertexArrayName vao_;
    BufferName vbo_, ibo_;
    TextureName white_;     // 1 x 1 white texture for solid quads
    TextureName feedback_;  // copy of a target that is sampled while drawn into
    int feedbackW_ = 0, feedbackH_ = 0;
    GlProgram default_;
    std::vector<Vertex> vertices_;
    Batch batch_;
    bool batchOpen_ = false;
    std::unordered_map<const Texture*, PictureRecord> pictures_;
    std::unordered_map<const Program*, ProgramRecord> programs_;
    FrameStats current_, last_;
    Totals totals_;
    int64_t frames_ = 0;
    std::set<std::string> logged_;
};

}  // namespace eng::gl
