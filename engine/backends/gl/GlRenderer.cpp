#include "gl/GlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Log.h"
#include "engine/Program.h"
#include "engine/Texture.h"
#include "gl/GlHeaders.h"

namespace eng::gl {
namespace {

constexpr int kMaxBatchQuads = 4096;  // 16384 vertices: 16-bit indices suffice
constexpr GLuint kPositionAttrib = 0, kTexCoordAttrib = 1, kColorAttrib = 2;

// The factors GL ES 2.0 and WebGL 1 take: source-alpha-saturate only on the source side.
bool isKnownFactor(uint32_t f, bool source) {
    if (f == blend::kSrcAlphaSaturate) return source;
    return f == blend::kZero || f == blend::kOne ||
           (f >= blend::kSrcColor && f < blend::kSrcAlphaSaturate);
}

bool pixelsFit(const Texture& t) {
    return t.pixelsReleased() || t.pixels().size() == size_t(t.width()) * size_t(t.height()) * 4;
}

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(std::max(length, 1)), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A compiled shader, or 0 with the compiler's message in `why`.
GLuint compile(GLenum kind, const std::string& source, std::string& why) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        why = (kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") +
              infoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GlRenderer::GlRenderer() = default;

GlRenderer::~GlRenderer() {
    release();
}

bool GlRenderer::init() {
    if (ready_) return true;
    context_ = currentContext();
    if (!context_.canRun()) {
        log::error("renderer", "OpenGL 2.0 or OpenGL ES 2.0 is needed, this context has \"%s\"",
                   context_.version.c_str());
        return false;
    }
    log::info("renderer", "%s on %s", context_.version.c_str(), context_.renderer.c_str());
    GLint surface = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &surface);
    surface_ = GLuint(surface);
    if (!link(default_, shaders::kPositionTextureColorNoMvpVert, shaders::kPositionTextureColorFrag,
              "the default program"))
        return false;

#if ENG_GL_DESKTOP
    // Core profiles draw nothing without a vertex array object; compatibility ones accept one.
    // GL ES and WebGL never get one: every batch sets its attribute pointers itself.
    if (context_.wantsVertexArray()) {
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
    }
#endif
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    std::vector<uint16_t> indices;
    indices.reserve(size_t(kMaxBatchQuads) * 6);
    for (int q = 0; q < kMaxBatchQuads; ++q) {
        // Bottom-left, bottom-right, top-left, top-right: the triangles (0 1 2) and (1 3 2).
        const auto base = uint16_t(q * 4);
        for (int i : {0, 1, 2, 1, 3, 2}) indices.push_back(uint16_t(base + i));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    vertices_.reserve(size_t(kMaxBatchQuads) * 4);

    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        log::error("renderer", "GL error 0x%x while setting up the renderer", unsigned(e));
        release();
        return false;
    }
    applyState();
    ready_ = true;
    return true;
}

void GlRenderer::applyState() {
    // Render targets can be drawn before the first frame: the state holds from init on.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
}

void GlRenderer::releaseTexture(Texture& texture) {
    if (target_ == &texture) endTarget();
    GLuint name = texture.gpuHandle;
    auto owner = textureOwner_.find(name);
    if (!name || owner == textureOwner_.end() || owner->second.texture != &texture) return;
    if (auto fbo = framebuffers_.find(name); fbo != framebuffers_.end()) {
        glDeleteFramebuffers(1, &fbo->second);
        framebuffers_.erase(fbo);
    }
    glDeleteTextures(1, &name);
    textureOwner_.erase(owner);
    texture.gpuHandle = 0;
}

void GlRenderer::release() {
    for (auto& [name, record] : textureOwner_) {
        (void)record;
        glDeleteTextures(1, &name);
    }
    textureOwner_.clear();
    for (auto& [texture, fbo] : framebuffers_) {
        (void)texture;
        glDeleteFramebuffers(1, &fbo);
    }
    framebuffers_.clear();
    for (auto& [name, program] : programs_) {
        (void)program;
        glDeleteProgram(name);
    }
    programs_.clear();
    programOwner_.clear();
    if (default_.id) glDeleteProgram(default_.id);
    default_ = {};
    for (GLuint* t : {&white_, &feedback_})
        if (*t) glDeleteTextures(1, t);
    for (GLuint* b : {&vbo_, &ibo_})
        if (*b) glDeleteBuffers(1, b);
#if ENG_GL_DESKTOP
    if (vao_) glDeleteVertexArrays(1, &vao_);
#endif
    white_ = feedback_ = vbo_ = ibo_ = vao_ = 0;
    ready_ = false;
}

bool GlRenderer::link(GlProgram& out, const std::string& vertex, const std::string& fragment,
                      const std::string& what) {
    std::string why;
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex, why);
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragment, why) : 0;
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // One layout for every program, so that the vertex format never changes between batches.
        glBindAttribLocation(program, kPositionAttrib, "a_position");
        glBindAttribLocation(program, kTexCoordAttrib, "a_texCoord");
        glBindAttribLocation(program, kColorAttrib, "a_color");
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            why = "link: " + infoLog(program, true);
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!program) {
        log::error("renderer", "%s failed to build (%s): drawn with the default program",
                   what.c_str(), why.c_str());
        return false;
    }
    out.id = program;
    out.sampler = glGetUniformLocation(program, "u_texture");
    glUseProgram(program);
    if (out.sampler >= 0) glUniform1i(out.sampler, 0);
    return true;
}

GlRenderer::GlProgram* GlRenderer::programFor(Program* program) {
    if (!program) return &default_;
    if (program->gpuFailed) return &default_;
    if (program->gpuHandle) {
        auto owner = programOwner_.find(program->gpuHandle);
        if (owner != programOwner_.end() && owner->second == program)
            return programs_[program->gpuHandle].get();
    }
    auto made = std::make_unique<GlProgram>();
    const std::string& vertex = program->vertexSource().empty()
                                    ? std::string(shaders::kPositionTextureColorNoMvpVert)
                                    : program->vertexSource();
    if (!link(*made, vertex, program->fragmentSource(), "a shader program")) {
        program->gpuFailed = true;  // logged once: never tried again
        program->gpuHandle = 0;
        return &default_;
    }
    const uint32_t id = made->id;
    program->gpuHandle = id;
    programOwner_[id] = program;
    programs_[id] = std::move(made);
    return programs_[id].get();
}

GLuint GlRenderer::textureFor(const Texture& texture) {
    if (texture.empty()) return 0;
    if (!pixelsFit(texture)) {
        if (firstTime("texture " + texture.name()))
            log::error("renderer", "texture %s: pixel buffer does not match %d x %d",
                       texture.name().c_str(), texture.width(), texture.height());
        return 0;
    }
    // pixelsFit waited for a decode still on its way: a picture that failed to decode is empty
    // now and draws as a missing one.
    if (texture.empty()) return 0;
    // The GPU handle is the backend's own field of the texture.
    auto& t = const_cast<Texture&>(texture);
    GLuint name = t.gpuHandle;
    bool fresh = false;
    if (name) {
        auto owner = textureOwner_.find(name);
        if (owner == textureOwner_.end() || owner->second.texture != &texture) name = 0;
    }
    if (!name) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textureOwner_[name] = {&texture, 0, 0};
        t.gpuHandle = name;
        fresh = true;
    }
    if (fresh || t.gpuVersion != t.version()) {
        TextureRecord& record = textureOwner_[name];
        glBindTexture(GL_TEXTURE_2D, name);
        // Row 0 of memory (the picture's top) goes to t = 0, so v maps to t unchanged.
        if (!fresh && record.width == t.width() && record.height == t.height()) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width(), t.height(), GL_RGBA,
                            GL_UNSIGNED_BYTE, t.pixels().data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width(), t.height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, t.pixels().data());
            record.width = t.width();
            record.height = t.height();
        }
        t.gpuVersion = t.version();
        t.releasePixelsAfterUpload();
        ++current_.uploads;
    }
    return name;
}

void GlRenderer::prepareTextures(std::vector<Texture*>& arrived) {
    if (!ready_) {
        arrived.clear();
        return;
    }
    size_t bytes = 0, taken = 0;
    for (; taken < arrived.size() && bytes < kUploadBytesPerFrame; ++taken) {
        const Texture& t = *arrived[taken];
        const int before = current_.uploads;
        textureFor(t);  // nothing when it is on the GPU already
        if (current_.uploads != before) bytes += size_t(t.width()) * size_t(t.height()) * 4;
    }
    arrived.erase(arrived.begin(), arrived.begin() + std::ptrdiff_t(taken));
}

GLuint GlRenderer::framebufferFor(Texture& target) {
    const GLuint texture = textureFor(target);
    if (!texture) return 0;
    if (auto it = framebuffers_.find(texture); it != framebuffers_.end()) return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log::error("renderer", "render target %s: framebuffer incomplete (0x%x)",
                   target.name().c_str(), unsigned(status));
        glDeleteFramebuffers(1, &fbo);
        bindSurface();
        return 0;
    }
    framebuffers_[texture] = fbo;
    return fbo;
}

void GlRenderer::setDrawableSize(int width, int height) {
    drawableW_ = std::max(width, 1);
    drawableH_ = std::max(height, 1);
}

void GlRenderer::bindSurface() {
    if (target_) {
        auto it = framebuffers_.find(target_->gpuHandle);
        if (it != framebuffers_.end()) {
            glBindFramebuffer(GL_FRAMEBUFFER, it->second);
            glViewport(0, 0, target_->width(), target_->height());
            return;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, surface_);
    glViewport(0, 0, drawableW_, drawableH_);
}

Vec2 GlRenderer::toClip(Vec2 p) const {
    if (target_) {
        // Flipped, so that the target's texel row 0 holds its top row like its CPU pixels.
        return {2 * p.x / float(target_->width()) - 1, 1 - 2 * p.y / float(target_->height())};
    }
    return {2 * p.x / design_.width - 1, 2 * p.y / design_.height - 1};
}

void GlRenderer::beginFrame(Size designSize) {
    if (!ready_) return;
    if (target_) {
        log::warn("renderer", "frame began inside a render target: the target is closed");
        endTarget();
    }
    flush();
    design_ = designSize.width > 0 && designSize.height > 0
                  ? designSize
                  : Size{float(drawableW_), float(drawableH_)};
    last_ = current_;
    current_ = {};
    ++frames_;
    frameOpen_ = true;
    bindSurface();
    applyState();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderer::submit(const Quad& quad) {
    if (!ready_) return;
    ++current_.quads;
    for (const QuadVertex& v : quad.v)
        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return;
    if (target_ && !framebuffers_.contains(target_->gpuHandle)) return;  // unusable target

    GLuint texture = white_;
    if (quad.texture) {
        if (quad.texture == target_) {
            // Sampling a target while drawing into it: read what it held before this quad.
            flush();
            if (!feedback_ || feedbackW_ != target_->width() || feedbackH_ != target_->height()) {
                if (!feedback_) glGenTextures(1, &feedback_);
                glBindTexture(GL_TEXTURE_2D, feedback_);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, target_->width(), target_->height(), 0,
                             GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                feedbackW_ = target_->width();
                feedbackH_ = target_->height();
            }
            glBindTexture(GL_TEXTURE_2D, feedback_);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, feedbackW_, feedbackH_);
            texture = feedback_;
        } else {
            texture = textureFor(*quad.texture);
            if (!texture) return;
        }
    }

    BlendFunc blendFunc = quad.blend;
    if (!isKnownFactor(blendFunc.src, true) || !isKnownFactor(blendFunc.dst, false)) {
        if (firstTime("factor " + std::to_string(blendFunc.src) + " " +
                      std::to_string(blendFunc.dst)))
            log::error("renderer",
                       "unknown blend factor (0x%x, 0x%x): drawn with the default blending",
                       unsigned(blendFunc.src), unsigned(blendFunc.dst));
        blendFunc = BlendFunc{};
    }

    GlProgram* program = &default_;
    std::vector<UniformValue> uniforms;
    if (quad.program) {
        quad.program->runCallbacks();
        program = programFor(quad.program->getProgram());
        if (program != &default_)
            for (const auto& [name, uniform] : quad.program->uniforms())
                uniforms.push_back({name, uniform.values});
    }

    const bool same = batchOpen_ && batch_.texture == texture && batch_.blend == blendFunc &&
                      batch_.program == program->id && batch_.uniforms == uniforms;
    if (!same || vertices_.size() >= size_t(kMaxBatchQuads) * 4) {
        flush();
        batch_ = {texture, blendFunc, program->id, std::move(uniforms)};
        batchOpen_ = true;
    }
    for (const QuadVertex& v : quad.v) {
        const Vec2 clip = toClip(v.pos);
        vertices_.push_back(
            {clip.x, clip.y, v.uv.x, v.uv.y, {v.color.r, v.color.g, v.color.b, v.color.a}});
    }
}

void GlRenderer::flush() {
    if (!ready_) return;
    if (batchOpen_ && !vertices_.empty()) drawBatch();
    vertices_.clear();
    batchOpen_ = false;
}

void GlRenderer::finish() {
    flush();
    if (ready_) glFinish();
}

void GlRenderer::drawBatch() {
    GlProgram* program = &default_;
    if (batch_.program != default_.id) {
        auto it = programs_.find(batch_.program);
        if (it != programs_.end()) program = it->second.get();
    }
    glUseProgram(program->id);
    for (const UniformValue& u : batch_.uniforms) {
        auto it = program->uniforms.find(u.name);
        if (it == program->uniforms.end())
            it =
                program->uniforms.emplace(u.name, glGetUniformLocation(program->id, u.name.c_str()))
                    .first;
        const GLint location = it->second;
        if (location < 0) continue;  // not used by the program, as GL itself would ignore it
        if (u.values.size() == 1) {
            glUniform1f(location, u.values[0]);
        } else if (u.values.size() == 9) {
            glUniformMatrix3fv(location, 1, GL_FALSE, u.values.data());  // as given
        } else if (firstTime("uniform " + u.name)) {
            log::error("renderer", "uniform %s has %zu values: not uploaded", u.name.c_str(),
                       u.values.size());
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batch_.texture);
    glBlendFunc(GLenum(batch_.blend.src), GLenum(batch_.blend.dst));

    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex)), vertices_.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(kPositionAttrib);
    glEnableVertexAttribArray(kTexCoordAttrib);
    glEnableVertexAttribArray(kColorAttrib);
    glVertexAttribPointer(kPositionAttrib, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(kTexCoordAttrib, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glVertexAttribPointer(kColorAttrib, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    glDrawElements(GL_TRIANGLES, GLsizei(vertices_.size() / 4 * 6), GL_UNSIGNED_SHORT, nullptr);
    ++current_.drawCalls;
}

void GlRenderer::fadeOverlay(uint8_t alpha) {
    if (alpha == 0) return;
    Quad q;
    const Size d = design_;
    const Color4B black{0, 0, 0, alpha};  // premultiplied black
    q.v = {QuadVertex{{0, 0}, {0, 1}, black}, QuadVertex{{d.width, 0}, {1, 1}, black},
           QuadVertex{{0, d.height}, {0, 0}, black},
           QuadVertex{{d.width, d.height}, {1, 0}, black}};
    q.blend = BlendFunc::alphaPremultiplied();
    submit(q);
}

void GlRenderer::endFrame() {
    flush();
}

void GlRenderer::beginTarget(Texture& target) {
    if (!ready_) return;
    if (target_) {
        log::error("renderer", "render target %s begun inside %s: nesting is not supported",
                   target.name().c_str(), target_->name().c_str());
        return;
    }
    flush();
    const GLuint fbo = framebufferFor(target);
    if (!fbo)
        log::error("renderer", "render target %s has no usable pixels: nothing will be drawn",
                   target.name().c_str());
    target_ = &target;  // even when unusable, so that its quads do not land in the window
    bindSurface();
}

void GlRenderer::endTarget() {
    if (!target_) {
        log::warn("renderer", "endTarget without beginTarget");
        return;
    }
    flush();
    Texture& target = *target_;
    if (framebuffers_.contains(target.gpuHandle)) {
        // The FBO's row 0 is the target's top row (see toClip): the CPU layout as it is.
        glReadPixels(0, 0, target.width(), target.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                     target.mutablePixels().data());
        target.touch();
        target.gpuVersion = target.version();  // the texture already holds these pixels
    }
    target_ = nullptr;
    bindSurface();
}

void GlRenderer::clearTarget(Texture& target, Color4B color) {
    if (!ready_) return;
    if (target.empty() || !pixelsFit(target)) {
        log::error("renderer", "render target %s has no usable pixels", target.name().c_str());
        return;
    }
    flush();
    if (framebufferFor(target)) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[target.gpuHandle]);
        glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 1);
    }
    target.fill(color);
    if (framebuffers_.contains(target.gpuHandle)) target.gpuVersion = target.version();
    bindSurface();
}

bool GlRenderer::readPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!ready_ || !frameOpen_) return false;
    flush();
    glBindFramebuffer(GL_FRAMEBUFFER, surface_);
    const size_t row = size_t(drawableW_) * 4;
    std::vector<uint8_t> bottomUp(row * size_t(drawableH_));
    glReadPixels(0, 0, drawableW_, drawableH_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    bindSurface();
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        log::error("renderer", "GL error 0x%x while reading the window", unsigned(e));
        return false;
    }
    rgba.resize(bottomUp.size());
    for (int y = 0; y < drawableH_; ++y)
        std::memcpy(rgba.data() + size_t(y) * row,
                    bottomUp.data() + size_t(drawableH_ - 1 - y) * row, row);
    width = drawableW_;
    height = drawableH_;
    return true;
}

}  // namespace eng::gl
