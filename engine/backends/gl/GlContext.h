// What the current GL context is, read from its version strings: desktop GL or GL ES, which
// version, which shading language, and the #version line its shaders start with. The renderer
// keeps to the OpenGL ES 2.0 / WebGL 1 feature list on every context; this decides whether a
// context can run it at all, whether a desktop core profile needs the vertex array object it
// cannot draw without, and how the renderer's GLSL ES 1.00 text is introduced to the compiler.
//
//     eng::gl::ContextInfo info = eng::gl::parseVersion("OpenGL ES 3.2 Mesa 22.3.6");
//     // info.es == true, info.major == 3, info.minor == 2
//     std::string vs = eng::gl::shaderPrelude(info, eng::gl::Stage::Vertex) + text;
#pragma once

#include <string>
#include <string_view>

namespace eng::gl {

struct ContextInfo {
    bool es = false;  // GL ES (WebGL reports itself as ES too)
    int major = 0, minor = 0;
    bool core = false;                 // a desktop core profile (3.2 or later, no legacy)
    int glslMajor = 0, glslMinor = 0;  // GL_SHADING_LANGUAGE_VERSION (desktop; ES has 1.00)
    std::string version;               // GL_VERSION as the driver gave it
    std::string renderer;              // GL_RENDERER

    // OpenGL ES 2.0 or later, or desktop OpenGL 2.0 or later: what the renderer's shaders need.
    bool canRun() const { return major >= 2; }
    // A desktop context of version 3.0 or later, where a core profile draws nothing without a
    // bound vertex array object (a compatibility profile accepts one).
    bool wantsVertexArray() const { return !es && major >= 3; }
};

// Desktop: "<major>.<minor>[.<release>] [vendor text]"; ES: "OpenGL ES <major>.<minor> ..."
// (ES 1.x says "OpenGL ES-CM 1.1"). Anything else gives version 0.0, which cannot run.
ContextInfo parseVersion(std::string_view glVersion);
// Reads a desktop GL_SHADING_LANGUAGE_VERSION ("4.50 NVIDIA", "1.20") into `info`; 0.0 when it
// is not one.
void parseShadingVersion(std::string_view glslVersion, ContextInfo& info);

enum class Stage { Vertex, Fragment };
// The lines a shader of the renderer's GLSL ES 1.00 text starts with in this context: the
// #version line it needs ("#version 100" on GL ES and WebGL; on the desktop "#version 120", or
// 110 where GLSL is older; a core profile's "#version 150" with the few words it renamed), each
// ending in a newline.
std::string shaderPrelude(const ContextInfo& info, Stage stage);
// Whether shader text names its own #version (its first line that is not blank or a comment).
bool hasVersionLine(std::string_view source);

// The current context (its version, shading language and renderer strings); needs a current
// context.
ContextInfo currentContext();

}  // namespace eng::gl
