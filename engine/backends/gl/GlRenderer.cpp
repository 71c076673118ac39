/*
 * Draws textured, coloured quads through OpenGL, into the window or into pictures used as render
 * targets, and gathers quads that share texture, blending, program and uniform values into one
 * draw call. A quad enters at submit, which checks it, records it when a target is open and passes
 * it to draw; draw resolves the GL texture and appends four vertices, and flush sends the batch.
 * Pictures and programs get their GL objects on first use, kept in tables keyed by address. A
 * target's recorded quads, laid over its CPU pixels, are what its content is rebuilt from after
 * the context is lost. Drawing needs a successful init, and after contextLost a successful
 * contextRestored.
 */
#include "gl/GlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Log.h"
#include "engine/Program.h"
#include "gl/GlHeaders.h"
#include "gl/PictureScale.h"

namespace eng::gl {
namespace {

constexpr int kMaxBatchQuads = 4096;  // 16384 vertices: 16-bit indices suffice
// link binds these locations by name in each program it builds, and drawBatch points the vertex
// buffer at the same three. Change them in one place only and the attributes read the wrong
// fields.
constexpr GLuint kPositionAttrib = 0, kTexCoordAttrib = 1, kColorAttrib = 2;

// The factors GL ES 2.0 and WebGL 1 take: source-alpha-saturate only on the source side.
bool isKnownFactor(uint32_t f, bool source) {
    if (f == blend::kSrcAlphaSaturate) return source;
    // The range is half open: the saturate factor at its end was decided above, since it depends
    // on the side.
    return f == blend::kZero || f == blend::kOne ||
           (f >= blend::kSrcColor && f < blend::kSrcAlphaSaturate);
}

// Compares the control blocks, not the objects, so it works on expired pointers too. A held
// weak_ptr keeps its control block allocated, so a new picture at a reused address cannot pass for
// the old one. Two empty pointers count as equal.
bool sameLife(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the closing zero, and is 0 when there is no log. At least one byte is
    // kept so that the strlen below finds a terminator; the resize then drops it from the text.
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
GLuint compile(GLenum kind, const std::string& prelude, const std::string& source,
               std::string& why) {
    GLuint shader = glCreateShader(kind);
    // Text that names its own #version keeps it; the rest gets the context's.
    const char* parts[2] = {prelude.c_str(), source.c_str()};
    // GLSL wants #version ahead of everything but blanks and comments, so nothing may be put
    // before a source that has one: parts + 1 with a count of 1 skips the prelude.
    if (hasVersionLine(source))
        glShaderSource(shader, 1, parts + 1, nullptr);
    else
        glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log belongs to the shader object, so it is copied out before the delete.
        why = (kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") +
              infoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Linear filtering without mipmaps and clamped edges are what ES 2.0 demands of a texture whose
// sides are not powers of two; with the defaults it would sample as black. The texture stays bound
// afterwards, and draw relies on that when it sizes the feedback texture.
void setSampling(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

GlRenderer::GlRenderer(RendererOptions options) : options_(options) {}

GlRenderer::~GlRenderer() {
    // Closing the target sends its waiting quads, so the read-back below includes them.
    if (target_) endTarget();
    // The pictures drawn into get their pixels back while they still can.
    for (auto& [key, record] : pictures_) {
        // The life is tested first because record.picture dangles once its picture is destroyed.
        if (record.life.expired() || !record.target || record.picture->drawnBy() != this) continue;
        record.picture->pixels();  // read back (kept as they were when the context is lost)
        // The picture may outlive the renderer, so it must not keep a pointer to it.
        record.picture->setDrawnBy(nullptr);
    }
    // Last, because reading back needs the framebuffers that this deletes.
    release();
}

// Calling it again once it has succeeded does nothing. After a failure ready_ stays false, which
// keeps the drawing paths away from GL, and a later call starts the setup over.
bool GlRenderer::init() {
    if (ready_) return true;
    if (!setUp()) return false;
    ready_ = true;
    return true;
}

// Makes what belongs to the context rather than to a picture or program. Both init and
// contextRestored run it, so it must not assume that any GL name from before is still good. The
// callers set ready_, not this.
bool GlRenderer::setUp() {
    // Errors left from before (a context just restored may hold one): not this setup's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    context_ = currentContext();
    if (!context_.canRun()) {
        log::error("renderer", "OpenGL 2.0 or OpenGL ES 2.0 is needed, this context has \"%s\"",
                   context_.version.c_str());
        return false;
    }
    vertexPrelude_ = shaderPrelude(context_, Stage::Vertex);
    fragmentPrelude_ = shaderPrelude(context_, Stage::Fragment);
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // ES 2.0 promises at least 64; a driver that says less (or nothing) is taken at that.
    maxTexture_ = std::max(int(maxTexture), 64);
    // The option can lower the limit but not raise it, and zero or less leaves it alone. With a
    // driver limit of 8192, an option of 2048 gives 2048 and one of 16384 still gives 8192.
    if (options_.maxTextureSize > 0) maxTexture_ = std::min(maxTexture_, options_.maxTextureSize);
    log::info("renderer", "%s on %s, pictures up to %d pixels a side", context_.version.c_str(),
              context_.renderer.c_str(), maxTexture_);
    GLint surface = 0;
    // The window's framebuffer is not number 0 on every platform, so whichever is bound at setup
    // is taken as the window. The caller must therefore have it bound when init or contextRestored
    // runs.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &surface);
    surface_ = GLuint(surface);
    if (!link(default_, shaders::kPositionTextureColorNoMvpVert, shaders::kPositionTextureColorFrag,
              "the default program"))
        return false;

#if ENG_GL_DESKTOP
    // Core profiles draw nothing without a vertex array object; compatibility ones accept one.
    // GL ES and WebGL never get one: every batch sets its attribute pointers itself.
    if (context_.wantsVertexArray()) {
        glGenVertexArrays(1, &vao_.id);
        glBindVertexArray(vao_.id);
    }
#endif
    glGenBuffers(1, &vbo_.id);
    glGenBuffers(1, &ibo_.id);
    std::vector<uint16_t> indices;
    indices.reserve(size_t(kMaxBatchQuads) * 6);
    for (int q = 0; q < kMaxBatchQuads; ++q) {
        // Bottom-left, bottom-right, top-left, top-right: the triangles (0 1 2) and (1 3 2).
        const auto base = uint16_t(q * 4);
        // Quad 1 has base 4 and gives 4 5 6 5 7 6. The last quad, 4095, has base 16380 and reaches
        // index 16383, well inside 16 bits. The pattern is the same for any batch, so this buffer
        // is filled once per context.
        for (int i : {0, 1, 2, 1, 3, 2}) indices.push_back(uint16_t(base + i));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.id);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.id);

    // Stands in for the texture of quads that have none, so that they go through the same programs
    // and vertex format as the others.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_.id);
    glBindTexture(GL_TEXTURE_2D, white_.id);
    // A filter without mipmaps is needed even for one texel: the default one expects mipmap
    // levels, and a texture lacking them counts as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // Rows are packed without padding in both directions, matching the width * 4 bytes a row that
    // the pixel vectors here are sized by.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    vertices_.reserve(size_t(kMaxBatchQuads) * 4);

    // GL holds an error until it is asked for, so one check here covers the calls above; the loop
    // at the top has emptied what was there before.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        log::error("renderer", "GL error 0x%x while setting up the renderer", unsigned(e));
        releaseOwn(true);
        return false;
    }
    applyState();
    return true;
}

// With deleteNames false the names are just forgotten. That is for a lost context: its names mean
// nothing any more, and deleting them later could hit objects of the new context that got the same
// numbers.
void GlRenderer::releaseOwn(bool deleteNames) {
    if (deleteNames) {
        if (default_.id) glDeleteProgram(default_.id.id);
        for (TextureName* t : {&white_, &feedback_})
            if (*t) glDeleteTextures(1, &t->id);
        for (BufferName* b : {&vbo_, &ibo_})
            if (*b) glDeleteBuffers(1, &b->id);
#if ENG_GL_DESKTOP
        if (vao_) glDeleteVertexArrays(1, &vao_.id);
#endif
    }
    default_ = {};
    white_ = feedback_ = {};
    vbo_ = ibo_ = {};
    vao_ = {};
    // Zero sizes make draw allocate storage for the feedback texture again.
    feedbackW_ = feedbackH_ = 0;
}

void GlRenderer::sweep() {
    // Records of pictures destroyed without a word (a cache emptied, say) go with their GL names.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (!it->second.life.expired()) {
            ++it;
            continue;
        }
        // Without a working context the names are already gone, so the record is simply dropped.
        if (ready_) {
            if (it->second.framebuffer) glDeleteFramebuffers(1, &it->second.framebuffer.id);
            if (it->second.texture) glDeleteTextures(1, &it->second.texture.id);
        }
        it = pictures_.erase(it);
    }
}

void GlRenderer::applyState() {
    // Render targets can be drawn before the first frame: the state holds from init on.
    glDisable(GL_DEPTH_TEST);
    // toClip flips y for render targets, which reverses the winding of the triangles; with culling
    // on, either the window's quads or the targets' would vanish.
    glDisable(GL_CULL_FACE);
    // A scissor box would also cut glClear, in beginFrame as well as in clearTarget.
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
}

// Finds or makes the record for a picture. The table is keyed by address, and an address can be
// reused, so a record found is trusted only after its life matches; the reference returned is for
// this very picture.
GlRenderer::PictureRecord& GlRenderer::recordOf(Texture& texture) {
    auto [it, fresh] = pictures_.try_emplace(&texture);
    PictureRecord& record = it->second;
    if (fresh || !sameLife(record.life, texture.life())) {
        // Another picture's record (destroyed unannounced, this one made at its address): its GL
        // objects go, and it starts afresh for this one.
        if (ready_) {
            if (record.framebuffer) glDeleteFramebuffers(1, &record.framebuffer.id);
            if (record.texture) glDeleteTextures(1, &record.texture.id);
        }
        record = PictureRecord{};
        record.life = texture.life();
        record.picture = &texture;
    }
    return record;
}

// Having a TargetRecord is what marks a picture as a render target. contextLost keeps records that
// have one and drops the others, so it must exist before the first quad is recorded.
GlRenderer::PictureRecord& GlRenderer::targetRecordOf(Texture& target) {
    PictureRecord& record = recordOf(target);
    if (!record.target) record.target = std::make_unique<TargetRecord>();
    return record;
}

void GlRenderer::forgetFromRecords(const Texture& texture) {
    for (auto& [key, record] : pictures_) {
        if (!record.target || key == &texture || record.life.expired()) continue;
        TargetRecord& drawn = *record.target;
        const auto reads = [&](const DrawnState& s) { return s.texture.get() == &texture; };
        // A picture that was not drawn with this one has no reason to be read back, which would
        // stall the GPU.
        if (std::none_of(drawn.states.begin(), drawn.states.end(), reads)) continue;
        // Its content is read back now, while the picture it was drawn with is still there;
        // where it cannot be, that picture's quads draw nothing from now on.
        Texture& target = *record.picture;
        if (ready_ && record.framebuffer && target.drawnBy() == this) target.pixels();
        for (DrawnState& s : drawn.states)
            if (reads(s)) s.texture = nullptr;
    }
}

void GlRenderer::releaseTexture(Texture& texture) {
    // This has to come before the record is erased: endTarget looks the record up, and would make
    // a new one for a picture that is going away.
    if (target_ == &texture) endTarget();
    forgetFromRecords(texture);
    if (texture.drawnBy() == this) texture.setDrawnBy(nullptr);
    auto it = pictures_.find(&texture);
    // A record with another life belongs to an earlier picture at this address; recordOf or sweep
    // disposes of it.
    if (it == pictures_.end() || !sameLife(it->second.life, texture.life())) return;
    if (ready_) {
        if (it->second.framebuffer) glDeleteFramebuffers(1, &it->second.framebuffer.id);
        if (it->second.texture) glDeleteTextures(1, &it->second.texture.id);
    }
    pictures_.erase(it);
}

// Deletes the GL objects if there is a context to delete them in, then forgets them. ready_ is
// cleared last because releaseOwn is told by it whether names may be deleted; afterwards init can
// set everything up again.
void GlRenderer::release() {
    if (ready_) {
        for (auto& [texture, record] : pictures_) {
            (void)texture;
            if (record.framebuffer) glDeleteFramebuffers(1, &record.framebuffer.id);
            if (record.texture) glDeleteTextures(1, &record.texture.id);
        }
        for (auto& [program, record] : programs_) {
            (void)program;
            if (record.built.id) glDeleteProgram(record.built.id.id);
        }
    }
    releaseOwn(ready_);
    pictures_.clear();
    programs_.clear();
    ready_ = false;
}

void GlRenderer::contextLost() {
    // A second notice of the same loss changes nothing, so the loss is counted once.
    if (lost_) return;
    lost_ = true;
    ready_ = false;
    frameOpen_ = false;
    ++totals_.contextsLost;
    // Waiting quads have no context to go to. Those meant for a render target are in its record
    // already; those for the window are dropped.
    vertices_.clear();
    batchOpen_ = false;
    batch_ = {};
    // Every GL name is gone with the context. What is needed to make them again stays: the
    // pictures and programs themselves, and what each render target was drawn with.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        PictureRecord& record = it->second;
        // An ordinary picture needs no record to come back: textureFor makes a new one and uploads
        // it when it is next drawn.
        if (!record.target || record.life.expired()) {
            it = pictures_.erase(it);
            continue;
        }
        record.texture = {};
        record.framebuffer = {};
        record.width = record.height = 0;
        record.version = 0;
        ++it;
    }
    for (auto& [program, record] : programs_) {
        (void)program;
        // The cached uniform locations go with the program name. The failed flag is left as it is,
        // so a program that did not build before is not tried again in the new context.
        record.built = {};
    }
    releaseOwn(false);
    log::info("renderer", "the GL context is lost: nothing is drawn until it is back");
}

// When no context was lost it just reports whether the renderer works. If setup fails lost_ stays
// true, so a later call can try again.
bool GlRenderer::contextRestored() {
    if (!lost_) return ready_;
    if (!setUp()) {
        log::error("renderer", "the GL context came back unusable: nothing is drawn");
        return false;
    }
    lost_ = false;
    ready_ = true;
    ++totals_.contextsRestored;
    // Every render target gets its content back now: its CPU pixels, then what was drawn since.
    Texture* open = target_;
    // No target counts as open during the rebuild, so toClip and bindSurface follow the target
    // being replayed. The one that was open is put back below, and drawing into it goes on.
    target_ = nullptr;
    // The list is made first because rebuilding a target draws other pictures, which can add
    // records to pictures_, and a table must not grow while it is being walked.
    std::vector<Texture*> targets;
    for (auto& [key, record] : pictures_)
        if (record.target && !record.life.expired()) targets.push_back(record.picture);
    int rebuilt = 0;
    // framebufferFor does the whole rebuild: it asks textureFor for the texture, which uploads the
    // CPU pixels and replays the recorded quads on top. A target drawn with another target has
    // that one rebuilt first, on the way.
    for (Texture* target : targets)
        if (framebufferFor(*target)) ++rebuilt;
    totals_.targetsRebuilt += rebuilt;
    target_ = open;
    bindSurface();
    log::info("renderer", "the GL context is back: %d render targets drawn again", rebuilt);
    return true;
}

bool GlRenderer::link(GlProgram& out, const std::string& vertex, const std::string& fragment,
                      const std::string& what) {
    std::string why;
    // The fragment shader is not compiled when the vertex shader failed, so the message is about
    // the first failure.
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexPrelude_, vertex, why);
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragmentPrelude_, fragment, why) : 0;
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // One layout for every program, so that the vertex format never changes between batches.
        glBindAttribLocation(program, kPositionAttrib, "a_position");
        // Locations bound by name take effect at the next link, so these calls must stay ahead of
        // glLinkProgram.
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
    // A shader attached to a program lives until the program lets go of it, so deleting it here
    // only gives up our own hold.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!program) {
        log::error("renderer", "%s failed to build (%s): drawn with the default program",
                   what.c_str(), why.c_str());
        return false;
    }
    // Emptying it first drops uniform locations cached for an earlier program, which would be
    // wrong for this one.
    out = {};
    out.id.id = program;
    out.sampler = glGetUniformLocation(program, "u_texture");
    glUseProgram(program);
    // glUniform1i acts on the program in use, hence glUseProgram before it. Unit 0 is the one
    // drawBatch binds its texture to; a shader without u_texture has location -1 and is left
    // alone.
    if (out.sampler >= 0) glUniform1i(out.sampler, 0);
    return true;
}

GlRenderer::GlProgram* GlRenderer::programFor(Program* program) {
    if (!program) return &default_;
    ProgramRecord& record = programs_[program];
    if (!record.program) record.program = program;
    if (record.failed) return &default_;
    if (record.built.id) return &record.built;
    // A program may bring a fragment source alone; it is then linked with the default vertex
    // shader.
    const std::string& vertex = program->vertexSource().empty()
                                    ? std::string(shaders::kPositionTextureColorNoMvpVert)
                                    : program->vertexSource();
    if (!link(record.built, vertex, program->fragmentSource(), "a shader program")) {
        record.failed = true;  // logged once: never tried again
        return &default_;
    }
    return &record.built;
}

// Puts pixels on the GPU, shrunk when a side is over maxTexture_. The record keeps the size held
// on the GPU, which can be smaller than the picture's; bindSurface, readTarget and gpuBytes depend
// on that difference.
void GlRenderer::upload(const Texture& texture, PictureRecord& record,
                        const std::vector<uint8_t>& pixels) {
    const Extent size{texture.width(), texture.height()};
    const Extent gpu = fitUnder(size, maxTexture_);
    std::vector<uint8_t> scaled;
    const uint8_t* data = pixels.data();
    if (!(gpu == size)) {
        if (firstTime("limit " + texture.name()))
            log::info("renderer",
                      "picture %s of %d x %d is over the GPU's %d pixels a side: held at %d x "
                      "%d, drawn at its own size",
                      texture.name().c_str(), size.width, size.height, maxTexture_, gpu.width,
                      gpu.height);
        // scaled is declared outside this block because data points into it until the GL call
        // below has copied the pixels.
        scaled = shrink(pixels, size, gpu);
        data = scaled.data();
    }
    const bool fresh = !record.texture;
    if (fresh) {
        glGenTextures(1, &record.texture.id);
        setSampling(record.texture.id);
    }
    glBindTexture(GL_TEXTURE_2D, record.texture.id);
    // Row 0 of memory (the picture's top) goes to t = 0, so v maps to t unchanged.
    if (!fresh && record.width == gpu.width && record.height == gpu.height) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gpu.width, gpu.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        data);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, gpu.width, gpu.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     data);
        record.width = gpu.width;
        record.height = gpu.height;
    }
    // Marks the texture as current. textureFor uploads again once the picture's version differs
    // from this.
    record.version = texture.version();
    ++current_.uploads;
    ++totals_.uploads;
}

GlRenderer::TextureName GlRenderer::textureFor(Texture& texture) {
    if (texture.empty()) return {};
    PictureRecord& record = recordOf(texture);
    // The usual way out: nothing changed since the upload. Drawing into a target does not come
    // through upload, so its texture stays current as well.
    if (record.texture && record.version == texture.version()) return record.texture;
    const bool redrawn =
        record.target && texture.drawnBy() == this && !record.target->quads.empty();
    // A target whose record holds quads uploads its CPU pixels as the base they were drawn over
    // and draws them again; any other picture its pixels as they are now (waiting for a decoding,
    // reading its file again).
    const std::vector<uint8_t>& pixels = redrawn ? texture.cpuCopy() : texture.pixels();
    // The wait may have found the picture broken: it is empty now and draws as a missing one.
    if (texture.empty()) return {};
    // GL would read past the end of a buffer that is too short. A picture of 2 x 3, for example,
    // must bring 24 bytes.
    if (pixels.size() != size_t(texture.width()) * size_t(texture.height()) * 4) {
        if (firstTime("texture " + texture.name()))
            log::error("renderer", "texture %s: pixel buffer does not match %d x %d",
                       texture.name().c_str(), texture.width(), texture.height());
        return {};
    }
    // Must come before replay. It sets the texture and version, so that when replay asks
    // framebufferFor, and that asks here again, the early return above ends the recursion.
    upload(texture, record, pixels);
    if (redrawn) {
        replay(texture, record);
    } else {
        // Quads left in the record would be drawn a second time, over pixels that replace them, at
        // the next rebuild.
        if (record.target) record.target->clear();  // the CPU pixels are all of it now
        texture.releasePixelsAfterUpload();
    }
    return record.texture;
}

// Draws a target's recorded quads again, in their order, over the base pixels just uploaded.
// Pictures they sample go through textureFor and may themselves be replayed on the way, so the
// open target is saved here and put back at the end.
void GlRenderer::replay(Texture& target, PictureRecord& record) {
    if (!framebufferFor(target)) return;
    flush();
    Texture* open = target_;
    target_ = &target;
    bindSurface();
    const TargetRecord& drawn = *record.target;
    for (const DrawnQuad& q : drawn.quads) {
        const DrawnState& s = drawn.states[q.state];
        Texture* picture = nullptr;
        if (s.selfSampled) {
            picture = &target;
        } else if (s.texture) {
            if (s.life.expired()) continue;  // gone unannounced: drawn as nothing
            picture = s.texture.get();
        }
        // Goes to draw and not to submit, which would record the quads again and run the programs'
        // callbacks. The uniform values are the ones kept when the quad was first submitted.
        draw(q.v, picture, s.blend, programFor(s.program.get()), s.uniforms);
        ++totals_.quadsReplayed;
    }
    flush();
    target_ = open;
    bindSurface();
}

// Uploads newly arrived pictures ahead of their first use, spread over several calls. The budget
// is tested before each picture, so one that is larger than the whole budget still goes up in one
// piece; the rest stay in the list, in order.
void GlRenderer::prepareTextures(std::vector<Texture*>& arrived) {
    if (!ready_) {
        arrived.clear();  // uploaded when drawn, once the context is back
        return;
    }
    size_t bytes = 0, taken = 0;
    for (; taken < arrived.size() && bytes < kUploadBytesPerFrame; ++taken) {
        Texture& t = *arrived[taken];
        const int before = current_.uploads;
        textureFor(t);  // nothing when it is on the GPU already
        // A picture that was already current is taken off the list without costing any budget.
        if (current_.uploads != before) bytes += size_t(t.width()) * size_t(t.height()) * 4;
    }
    arrived.erase(arrived.begin(), arrived.begin() + std::ptrdiff_t(taken));
}

GlRenderer::FramebufferName GlRenderer::framebufferFor(Texture& target) {
    // Records stay where they are in the table (it holds its entries by node) while it grows.
    PictureRecord& record = targetRecordOf(target);
    // This second lookup matters: textureFor below may replay the target, and the replay calls
    // this method again and makes the framebuffer.
    if (record.framebuffer) return record.framebuffer;
    const TextureName texture = textureFor(target);
    if (!texture) return {};
    if (record.framebuffer) return record.framebuffer;  // made by the replay textureFor did
    FramebufferName fbo;
    glGenFramebuffers(1, &fbo.id);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The record gets no framebuffer, so the next request tries again; meanwhile submit skips
    // quads for this target. The surface is bound again because the incomplete framebuffer was
    // bound just above.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log::error("renderer", "render target %s: framebuffer incomplete (0x%x)",
                   target.name().c_str(), unsigned(status));
        glDeleteFramebuffers(1, &fbo.id);
        bindSurface();
        return {};
    }
    record.framebuffer = fbo;
    return fbo;
}

// At least 1, since toClip divides by this size when beginFrame gets no usable design size.
void GlRenderer::setDrawableSize(int width, int height) {
    drawableW_ = std::max(width, 1);
    drawableH_ = std::max(height, 1);
}

// Binds the open target's framebuffer, or the window's. The viewport is the size held on the GPU,
// while toClip divides by the picture's own size: a target 4096 wide and held at 2048 keeps its
// coordinates and just gets fewer texels.
void GlRenderer::bindSurface() {
    if (!ready_) return;
    if (target_) {
        auto it = pictures_.find(target_);
        if (it != pictures_.end() && it->second.framebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, it->second.framebuffer.id);
            glViewport(0, 0, it->second.width, it->second.height);
            return;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, surface_);
    glViewport(0, 0, drawableW_, drawableH_);
}

// In a target of 200 x 100 the point (50, 25) becomes (-0.5, 0.5); in a window with a design size
// of 200 x 100 it becomes (-0.5, -0.5).
Vec2 GlRenderer::toClip(Vec2 p) const {
    if (target_) {
        // Flipped, so that the target's texel row 0 holds its top row like its CPU pixels.
        return {2 * p.x / float(target_->width()) - 1, 1 - 2 * p.y / float(target_->height())};
    }
    return {2 * p.x / design_.width - 1, 2 * p.y / design_.height - 1};
}

void GlRenderer::beginFrame(Size designSize) {
    if (target_) {
        log::warn("renderer", "frame began inside a render target: the target is closed");
        endTarget();
    }
    if (!ready_) return;
    // Quads submitted between frames go out before the counters turn over, and before sweep
    // deletes textures they might use.
    flush();
    design_ = designSize.width > 0 && designSize.height > 0
                  ? designSize
                  : Size{float(drawableW_), float(drawableH_)};
    // last_ holds the counters of the frame just ended while current_ starts from zero.
    last_ = current_;
    current_ = {};
    if (++frames_ % kSweepFrames == 0) sweep();
    frameOpen_ = true;
    bindSurface();
    applyState();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderer::record(Texture& target, const Quad& quad,
                        const std::vector<UniformValue>& uniforms) {
    TargetRecord& drawn = *targetRecordOf(target).target;
    // A target sampling itself is kept as a flag, and replay turns it back into the target, so the
    // record holds no reference to its own picture.
    const bool self = quad.texture == &target;
    Program* program = quad.program ? quad.program->getProgram() : nullptr;
    const auto same = [&](const DrawnState& s) {
        return s.selfSampled == self && (self || s.texture.get() == quad.texture) &&
               s.blend == quad.blend && s.program.get() == program && s.uniforms == uniforms;
    };
    // Only the last state is compared, so a run of like quads shares one entry. Quads with states
    // A A B A make three entries and carry the indices 0 0 1 2.
    if (drawn.states.empty() || !same(drawn.states.back())) {
        DrawnState s;
        s.selfSampled = self;
        if (quad.texture && !self) {
            s.texture = quad.texture;
            s.life = quad.texture->life();
        }
        s.blend = quad.blend;
        s.program = program;
        s.uniforms = uniforms;
        drawn.states.push_back(std::move(s));
    }
    drawn.quads.push_back({quad.v, uint32_t(drawn.states.size() - 1)});
    // textureFor, releaseTexture and the read-back checks use this mark to tell that the content
    // comes from this renderer's drawing.
    target.setDrawnBy(this);
}

// The entry for new quads. What is recorded is already checked and has its uniform values copied,
// so a replay needs neither the quad nor a second check. One corner that is not finite drops the
// whole quad, before anything is recorded.
void GlRenderer::submit(const Quad& quad) {
    for (const QuadVertex& v : quad.v)
        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return;

    BlendFunc blendFunc = quad.blend;
    if (!isKnownFactor(blendFunc.src, true) || !isKnownFactor(blendFunc.dst, false)) {
        if (firstTime("factor " + std::to_string(blendFunc.src) + " " +
                      std::to_string(blendFunc.dst)))
            log::error("renderer",
                       "unknown blend factor (0x%x, 0x%x): drawn with the default blending",
                       unsigned(blendFunc.src), unsigned(blendFunc.dst));
        blendFunc = BlendFunc{};
    }
    std::vector<UniformValue> uniforms;
    if (quad.program) {
        // The callbacks run before the copy, so that values they set count for this quad.
        quad.program->runCallbacks();
        for (const auto& [name, uniform] : quad.program->uniforms())
            uniforms.push_back({name, uniform.values});
    }
    if (target_) {
        // Recorded even while the context is lost: the record is the target's content.
        Quad kept = quad;
        kept.blend = blendFunc;
        record(*target_, kept, uniforms);
    }
    if (!ready_) return;
    ++current_.quads;
    if (target_) {
        auto open = pictures_.find(target_);
        if (open == pictures_.end() || !open->second.framebuffer) return;  // unusable target
    }
    GlProgram* program = quad.program ? programFor(quad.program->getProgram()) : &default_;
    if (program == &default_) uniforms.clear();
    draw(quad.v, quad.texture, blendFunc, program, std::move(uniforms));
}

void GlRenderer::draw(const std::array<QuadVertex, 4>& v, Texture* picture, BlendFunc blendFunc,
                      GlProgram* program, std::vector<UniformValue> uniforms) {
    // Quads of a program that failed to build arrive here with the default one, from replay too.
    // Leftover values would make their uniforms differ and split batches for nothing.
    if (program == &default_) uniforms.clear();
    TextureName texture = white_;
    if (picture) {
        if (picture == target_) {
            // Sampling a target while drawing into it: read what it held before this quad.
            flush();
            const PictureRecord& record = pictures_.find(target_)->second;
            // One feedback texture serves all targets and follows the size of the one being
            // sampled; sizes are those on the GPU.
            if (!feedback_ || feedbackW_ != record.width || feedbackH_ != record.height) {
                if (!feedback_) glGenTextures(1, &feedback_.id);
                setSampling(feedback_.id);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, record.width, record.height, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
                feedbackW_ = record.width;
                feedbackH_ = record.height;
            }
            glBindTexture(GL_TEXTURE_2D, feedback_.id);
            // Reads from the bound framebuffer, which is the target's. The flush above left no
            // batch open, so a quad that samples its own target starts a new one.
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, feedbackW_, feedbackH_);
            texture = feedback_;
        } else {
            // Resolved before the batch is compared, because textureFor can replay a target, and
            // that flushes and reuses batch_.
            texture = textureFor(*picture);
            if (!texture) return;
        }
    }
    const bool same = batchOpen_ && batch_.texture == texture && batch_.blend == blendFunc &&
                      batch_.program == program && batch_.uniforms == uniforms;
    // The second test caps a batch at 16384 vertices, which is as far as the index buffer reaches.
    if (!same || vertices_.size() >= size_t(kMaxBatchQuads) * 4) {
        flush();
        batch_ = {texture, blendFunc, program, std::move(uniforms)};
        batchOpen_ = true;
    }
    for (const QuadVertex& q : v) {
        // Converted as the quad arrives, so a later change of target or design size does not move
        // quads already waiting.
        const Vec2 clip = toClip(q.pos);
        vertices_.push_back(
            {clip.x, clip.y, q.uv.x, q.uv.y, {q.color.r, q.color.g, q.color.b, q.color.a}});
    }
}

// A batch does not know which framebuffer it is for; it lands in the one bound now. Code that
// binds another must flush first, as beginTarget, endTarget and readTarget do.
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
    GlProgram& program = batch_.program ? *batch_.program : default_;
    glUseProgram(program.id.id);
    for (const UniformValue& u : batch_.uniforms) {
        auto it = program.uniforms.find(u.name);
        // The location is looked up once per program and name. A -1 is cached like any other, so a
        // missing uniform is not asked for again at each batch.
        if (it == program.uniforms.end())
            it = program.uniforms
                     .emplace(u.name, glGetUniformLocation(program.id.id, u.name.c_str()))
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
    glBindTexture(GL_TEXTURE_2D, batch_.texture.id);
    glBlendFunc(GLenum(batch_.blend.src), GLenum(batch_.blend.dst));

    glBindBuffer(GL_ARRAY_BUFFER, vbo_.id);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.id);
    // Gives the buffer new storage at each batch, so the driver need not wait for draws still
    // reading the old data.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex)), vertices_.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(kPositionAttrib);
    glEnableVertexAttribArray(kTexCoordAttrib);
    glEnableVertexAttribArray(kColorAttrib);
    glVertexAttribPointer(kPositionAttrib, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(kTexCoordAttrib, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, u)));
    // Normalised: a byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(kColorAttrib, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    // Four vertices use six indices: 8 vertices make 12. The null pointer is offset 0 into the
    // bound index buffer.
    glDrawElements(GL_TRIANGLES, GLsizei(vertices_.size() / 4 * 6), GL_UNSIGNED_SHORT, nullptr);
    ++current_.drawCalls;
}

void GlRenderer::fadeOverlay(uint8_t alpha) {
    if (alpha == 0) return;
    Quad q;
    const Size d = design_;
    const Color4B black{0, 0, 0, alpha};  // premultiplied black
    // Corners follow the order the index buffer expects: bottom-left, bottom-right, top-left,
    // top-right. It spans the design size and has no texture, so draw uses the white one.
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
    // The outer target stays open, and quads submitted next still go to it.
    if (target_) {
        log::error("renderer", "render target %s begun inside %s: nesting is not supported",
                   target.name().c_str(), target_->name().c_str());
        return;
    }
    // The target is known as one from now on, even while the context is lost.
    targetRecordOf(target);
    if (ready_) {
        flush();
        if (!framebufferFor(target))
            log::error("renderer", "render target %s has no usable pixels: nothing will be drawn",
                       target.name().c_str());
    }
    target_ = &target;  // even when unusable, so that its quads do not land in the window
    bindSurface();
}

void GlRenderer::endTarget() {
    if (!target_) {
        log::warn("renderer", "endTarget without beginTarget");
        return;
    }
    // Sent while the target's framebuffer is still bound.
    flush();
    Texture& target = *target_;
    target_ = nullptr;
    bindSurface();
    // A record grown past its bound starts again from the content as it is now.
    PictureRecord& record = targetRecordOf(target);
    // Reading back moves the content into the CPU pixels and empties the record, which would
    // otherwise grow without end for a target drawn into again and again.
    if (ready_ && record.target->quads.size() > kMaxRecordedQuads && target.drawnBy() == this) {
        log::debug("renderer", "render target %s: %zu quads recorded, read back once",
                   target.name().c_str(), record.target->quads.size());
        target.pixels();
    }
}

void GlRenderer::clearTarget(Texture& target, Color4B color) {
    if (target.empty()) {
        log::error("renderer", "render target %s has no usable pixels", target.name().c_str());
        return;
    }
    PictureRecord& record = targetRecordOf(target);
    // The whole content is one colour now, on both sides: nothing drawn before matters.
    record.target->clear();
    target.fill(color);
    if (!ready_) return;
    flush();
    // The fill changed the CPU pixels, and textureFor would upload them if the version differed.
    // With no texture yet the version is left, and framebufferFor uploads the filled pixels.
    if (record.texture) record.version = target.version();  // cleared on the GPU below instead
    if (const FramebufferName fbo = framebufferFor(target)) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
        glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 1);
    }
    bindSurface();
}

bool GlRenderer::readTarget(const Texture& target, PictureRecord& record,
                            std::vector<uint8_t>& pixels) {
    // The waiting batch may hold quads for this very target.
    flush();
    const Extent size{target.width(), target.height()};
    const Extent gpu{record.width, record.height};
    glBindFramebuffer(GL_FRAMEBUFFER, record.framebuffer.id);
    // The FBO's row 0 is the target's top row (see toClip): the CPU layout as it is.
    if (gpu == size) {
        pixels.resize(size_t(size.width) * size_t(size.height) * 4);
        glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    } else {
        // A target held smaller on the GPU is read at that size and enlarged, so the caller gets
        // pixels for the picture's full size.
        std::vector<uint8_t> small(size_t(gpu.width) * size_t(gpu.height) * 4);
        glReadPixels(0, 0, gpu.width, gpu.height, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
        grow(small, gpu, size, pixels);
    }
    bindSurface();
    ++current_.readbacks;
    ++totals_.readbacks;
    // The CPU pixels are the whole content from here on.
    record.target->clear();
    return true;
}

// Returns true when the CPU pixels are complete, either because nothing was drawn since or because
// pixels was filled now. False means that drawn quads could not be fetched; the record keeps them
// for a later replay.
bool GlRenderer::readBack(const Texture& target, std::vector<uint8_t>& pixels) {
    auto it = pictures_.find(&target);
    if (it == pictures_.end() || !sameLife(it->second.life, target.life()) || !it->second.target)
        return true;  // nothing of it here: its CPU pixels are all there is
    PictureRecord& record = it->second;
    if (record.target->quads.empty()) return true;
    if (!ready_ || !record.framebuffer) {
        // warnedLost keeps repeated reads from filling the log with the same message.
        if (!record.target->warnedLost)
            log::warn("renderer",
                      "render target %s read while the GL context is lost: its pixels as of "
                      "before",
                      target.name().c_str());
        record.target->warnedLost = true;
        return false;
    }
    return readTarget(target, record, pixels);
}

size_t GlRenderer::gpuBytes(const Texture& texture) const {
    auto it = pictures_.find(&texture);
    if (it == pictures_.end() || !it->second.texture || !sameLife(it->second.life, texture.life()))
        return 0;
    // Four bytes a texel at the size held on the GPU, not the picture's own: 512 x 256 gives
    // 524288.
    return size_t(it->second.width) * size_t(it->second.height) * 4;
}

bool GlRenderer::readPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!ready_ || !frameOpen_) return false;
    flush();
    glBindFramebuffer(GL_FRAMEBUFFER, surface_);
    const size_t row = size_t(drawableW_) * 4;
    std::vector<uint8_t> bottomUp(row * size_t(drawableH_));
    glReadPixels(0, 0, drawableW_, drawableH_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // Goes back to the target that may be open, so that drawing continues where it was.
    bindSurface();
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        log::error("renderer", "GL error 0x%x while reading the window", unsigned(e));
        return false;
    }
    // GL delivers the bottom row first and the result starts with the top one: with a height of 3,
    // row 0 is taken from row 2. The outputs are written only after the error check, so a failed
    // read leaves them as they were.
    rgba.resize(bottomUp.size());
    for (int y = 0; y < drawableH_; ++y)
        std::memcpy(rgba.data() + size_t(y) * row,
                    bottomUp.data() + size_t(drawableH_ - 1 - y) * row, row);
    width = drawableW_;
    height = drawableH_;
    return true;
}

}  // namespace eng::gl
