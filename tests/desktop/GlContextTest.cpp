// The GL renderer's reading of a context's version strings: desktop GL or GL ES, which version,
// whether the renderer can run on it and whether it needs a vertex array object; and the
// #version line (with the words a core profile renamed) its shaders get in each kind of context.
// No context is needed: the strings are the ones drivers and browsers give.
#include <gtest/gtest.h>

#include <string>

#include "gl/GlContext.h"

namespace {

TEST(GlContext, VersionStringsOfDriversAndBrowsersReadAsTheirApiAndVersion) {
    const struct {
        const char* version;
        bool es;
        int major, minor;
        bool canRun, wantsVertexArray;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", false, 4, 5, true, true},  // Xvfb, desktop
        {"3.3.0 NVIDIA 535.54", false, 3, 3, true, true},
        {"2.1 Mesa 10.1.3", false, 2, 1, true, false},
        {"1.4 (2.1 Mesa 7.0.4)", false, 1, 4, false, false},     // too old for shaders
        {"OpenGL ES 3.2 Mesa 22.3.6", true, 3, 2, true, false},  // Mesa's answer to ES 2.0
        {"OpenGL ES 2.0 (WebGL 1.0 (OpenGL ES 2.0 Chromium))", true, 2, 0, true, false},
        {"OpenGL ES 2.0 build 1.13@2945349", true, 2, 0, true, false},  // an old phone GPU
        {"OpenGL ES-CM 1.1", true, 1, 1, false, false},                 // fixed function only
        {"", false, 0, 0, false, false},                                // no context
        {"WebGL 1.0", false, 0, 0, false, false},                       // not a GL version
    };
    for (const auto& c : cases) {
        const eng::gl::ContextInfo info = eng::gl::parseVersion(c.version);
        EXPECT_EQ(info.es, c.es) << c.version;
        EXPECT_EQ(info.major, c.major) << c.version;
        EXPECT_EQ(info.minor, c.minor) << c.version;
        EXPECT_EQ(info.canRun(), c.canRun) << c.version;
        EXPECT_EQ(info.wantsVertexArray(), c.wantsVertexArray) << c.version;
        EXPECT_EQ(info.version, c.version);
    }
}

TEST(GlContext, ShadersGetTheVersionLineTheirContextNeeds) {
    const auto es = eng::gl::parseVersion("OpenGL ES 2.0 (WebGL 1.0 (OpenGL ES 2.0 Chromium))");
    auto legacy = eng::gl::parseVersion("2.0 Mesa 7.0");
    eng::gl::parseShadingVersion("1.10 Mesa 7.0", legacy);
    auto compatibility = eng::gl::parseVersion("4.5 (Compatibility Profile) Mesa 22.3.6");
    eng::gl::parseShadingVersion("4.50", compatibility);
    auto core = eng::gl::parseVersion("4.5 (Core Profile) Mesa 22.3.6");
    eng::gl::parseShadingVersion("4.50", core);
    core.core = true;
    using eng::gl::Stage;
    const struct {
        const char* what;
        const eng::gl::ContextInfo& info;
        Stage stage;
        std::string prelude;
    } cases[] = {
        {"ES 2.0 / WebGL 1", es, Stage::Vertex, "#version 100\n"},
        {"ES 2.0 / WebGL 1", es, Stage::Fragment, "#version 100\n"},
        {"GL 2.0, GLSL 1.10", legacy, Stage::Fragment, "#version 110\n"},
        {"a compatibility profile", compatibility, Stage::Vertex, "#version 120\n"},
        {"a core profile", core, Stage::Vertex,
         "#version 150\n#define attribute in\n#define varying out\n"},
        {"a core profile", core, Stage::Fragment,
         "#version 150\n#define varying in\n#define texture2D texture\n"
         "out vec4 eng_FragColor;\n#define gl_FragColor eng_FragColor\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eng::gl::shaderPrelude(c.info, c.stage), c.prelude) << c.what;
    EXPECT_EQ(legacy.glslMajor, 1);
    EXPECT_EQ(legacy.glslMinor, 10);
}

TEST(GlContext, ShaderTextThatNamesItsOwnVersionIsSeen) {
    const struct {
        const char* source;
        bool hasVersion;
    } cases[] = {
        {"#version 100\nvoid main() {}", true},
        {"\n  \t#version 120\n", true},
        {"// the hue program\n/* two\n lines */\n# version 100\n", true},
        {"\n#ifdef GL_ES\nprecision lowp float;\n#endif\n", false},
        {"void main() {} // #version 100", false},
        {"#versions", true},  // what the compiler then makes of it is the compiler's
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eng::gl::hasVersionLine(c.source), c.hasVersion) << c.source;
}

}  // namespace
