// Shader programs and their per-sprite states. A program is its shader text and nothing else: a
// GPU backend compiles it when first drawn with and keeps what it built as its own (built again
// after a context loss, from this text); headless draws from the text's meaning alone. Programs
// are shared through the cache under a key; each sprite that draws through one has its own
// program state with its own uniform values and callbacks. Callbacks run each time the sprite is
// drawn, just before the upload. The text is GLSL ES 1.00 without a #version line (the backend
// puts the line its context needs first); precision statements go under #ifdef GL_ES.
//
//     auto* p = eng::ProgramCache::get().getProgram("hue_program");
//     auto* state = eng::ProgramState::create(p);
//     state->setUniform("u_alpha", 1.0f);
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Ref.h"

namespace eng {

namespace shaders {
// Vertex shader taking a_position (already in clip space), a_texCoord and a_color, and passing
// v_texCoord and v_fragmentColor on. Fragment programs sample "u_texture".
extern const char* const kPositionTextureColorNoMvpVert;
extern const char* const kPositionTextureColorFrag;
}  // namespace shaders

class Program : public Ref {
  public:
    static Program* create(std::string vertexSource, std::string fragmentSource);
    const std::string& vertexSource() const { return vertex_; }
    const std::string& fragmentSource() const { return fragment_; }

  private:
    Program() = default;
    std::string vertex_, fragment_;
};

class ProgramCache {
  public:
    static ProgramCache& get();
    Program* getProgram(std::string_view key) const;
    void addProgram(std::string key, Program* program);
    void clear();

  private:
    std::map<std::string, RefPtr<Program>, std::less<>> programs_;
};

class ProgramState : public Ref {
  public:
    static ProgramState* create(Program* program);
    Program* getProgram() const { return program_.get(); }

    void setUniform(std::string_view name, float value);
    // A 3 x 3 matrix uploaded as given (no transposition): the program sees the array
    // column by column.
    void setUniformMat3(std::string_view name, const float (&values)[9]);
    // Runs at every draw of the owner, before the upload; replaces an earlier callback.
    void setUniformCallback(std::string_view name, std::function<void(ProgramState&)> callback);
    // Called by the renderer when it draws with this state.
    void runCallbacks();

    struct Uniform {
        std::vector<float> values;  // 1 for a float, 9 for a mat3
    };
    const std::map<std::string, Uniform, std::less<>>& uniforms() const { return uniforms_; }
    const Uniform* uniform(std::string_view name) const;
    bool hasCallback(std::string_view name) const;

  private:
    ProgramState() = default;
    RefPtr<Program> program_;
    std::map<std::string, Uniform, std::less<>> uniforms_;
    std::map<std::string, std::function<void(ProgramState&)>, std::less<>> callbacks_;
};

}  // namespace eng
