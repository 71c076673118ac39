// The GL renderer's reading of a context's version string: desktop GL or GL ES, which version,
// whether the renderer can run on it and whether it needs a vertex array object. No context is
// needed: the strings are the ones drivers and browsers give.
#include <gtest/gtest.h>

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

}  // namespace
