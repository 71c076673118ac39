/*
 * Keeps shader sources and the values meant for them. A Program is a pair of source strings, the
 * cache finds programs by key, and a ProgramState joins one program with uniform values and
 * callbacks. Setting a uniform only stores floats by name; runCallbacks lets the callbacks refresh
 * them.
 */
#include "engine/Program.h"

#include <algorithm>

#include "engine/Context.h"

namespace eng {

namespace shaders {
// Passes the position through unchanged, so vertices must already be in clip space.
const char* const kPositionTextureColorNoMvpVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif
void main() {
    gl_Position = a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* const kPositionTextureColorFrag = R"(
#ifdef GL_ES
precision lowp float;
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif
varying vec4 v_fragmentColor;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = v_fragmentColor * texture2D(u_texture, v_texCoord);
}
)";
}  // namespace shaders

// The new object is autoreleased: a caller that wants to keep it must retain it.
Program* Program::create(std::string vertexSource, std::string fragmentSource) {
    auto* p = new Program();
    p->vertex_ = std::move(vertexSource);
    p->fragment_ = std::move(fragmentSource);
    p->autorelease();
    return p;
}

ProgramCache& ProgramCache::get() {
    return Context::get().programs();
}

Program* ProgramCache::getProgram(std::string_view key) const {
    auto it = programs_.find(key);
    return it == programs_.end() ? nullptr : it->second.get();
}

void ProgramCache::addProgram(std::string key, Program* program) {
    // A null program is ignored and does not remove an entry; an existing key gets the new
    // program.
    if (program) programs_[std::move(key)] = program;
}

void ProgramCache::clear() {
    programs_.clear();
}

ProgramState* ProgramState::create(Program* program) {
    if (!program) return nullptr;
    auto* s = new ProgramState();
    s->program_ = program;
    s->autorelease();
    return s;
}

void ProgramState::setUniform(std::string_view name, float value) {
    auto it = uniforms_.find(name);
    if (it == uniforms_.end()) it = uniforms_.emplace(std::string(name), Uniform{}).first;
    // Replaces whatever was stored, so a name that held nine matrix values holds one afterwards.
    it->second.values.assign(1, value);
}

void ProgramState::setUniformMat3(std::string_view name, const float (&values)[9]) {
    auto it = uniforms_.find(name);
    if (it == uniforms_.end()) it = uniforms_.emplace(std::string(name), Uniform{}).first;
    // The nine values are kept in the order given, without transposing.
    it->second.values.assign(values, values + 9);
}

void ProgramState::setUniformCallback(std::string_view name,
                                      std::function<void(ProgramState&)> callback) {
    auto it = callbacks_.find(name);
    if (it == callbacks_.end())
        callbacks_.emplace(std::string(name), std::move(callback));
    else
        it->second = std::move(callback);
}

// Callbacks may set uniforms on this state, because those live in a different container from the
// one being walked.
void ProgramState::runCallbacks() {
    for (auto& [name, callback] : callbacks_)
        if (callback) callback(*this);
}

const ProgramState::Uniform* ProgramState::uniform(std::string_view name) const {
    auto it = uniforms_.find(name);
    return it == uniforms_.end() ? nullptr : &it->second;
}

// Also true for a name registered with an empty function, which runCallbacks skips.
bool ProgramState::hasCallback(std::string_view name) const {
    return callbacks_.contains(name);
}

}  // namespace eng
