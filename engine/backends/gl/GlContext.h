// What the current GL context is, read from its version string: desktop GL or GL ES, and which
// version. The renderer keeps to the OpenGL ES 2.0 / WebGL 1 feature list on every context; this
// only decides whether a context can run it at all and whether a desktop core profile needs the
// vertex array object it cannot draw without.
//
//     eng::gl::ContextInfo info = eng::gl::parseVersion("OpenGL ES 3.2 Mesa 22.3.6");
//     // info.es == true, info.major == 3, info.minor == 2
#pragma once

#include <string>
#include <string_view>

namespace eng::gl {

struct ContextInfo {
    bool es = false;  // GL ES (WebGL reports itself as ES too)
    int major = 0, minor = 0;
    std::string version;   // GL_VERSION as the driver gave it
    std::string renderer;  // GL_RENDERER

    // OpenGL ES 2.0 or later, or desktop OpenGL 2.0 or later: what the renderer's shaders need.
    bool canRun() const { return major >= 2; }
    // A desktop context of version 3.0 or later, where a core profile draws nothing without a
    // bound vertex array object (a compatibility profile accepts one).
    bool wantsVertexArray() const { return !es && major >= 3; }
};

// Desktop: "<major>.<minor>[.<release>] [vendor text]"; ES: "OpenGL ES <major>.<minor> ..."
// (ES 1.x says "OpenGL ES-CM 1.1"). Anything else gives version 0.0, which cannot run.
ContextInfo parseVersion(std::string_view glVersion);

// The current context (its version and renderer strings); needs a current context.
ContextInfo currentContext();

}  // namespace eng::gl
