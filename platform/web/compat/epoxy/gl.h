// What the GL renderer takes from libepoxy, for the browser build: WebGL 1 is OpenGL ES 2.0, whose
// functions Emscripten links directly, so there is nothing to load. The renderer asks the
// context's kind and version; the answer here is always "ES 2.0". The ES 3 header declares the
// vertex-array calls that the renderer makes only on desktop GL 3 and later (never here).
#pragma once

#include <GLES3/gl3.h>

inline bool epoxy_is_desktop_gl() {
    return false;
}
inline int epoxy_gl_version() {
    return 20;
}
