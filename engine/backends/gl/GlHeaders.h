// The GL declarations the renderer is written against, and nothing else: on the desktop libepoxy
// (which dispatches to whatever context is current, desktop GL or GL ES); on phones and in the
// browser, and in the build's ES 2.0 check, the Khronos OpenGL ES 2.0 header alone, so that a
// call ES 2.0 lacks does not compile. Included only by this folder's sources.
#pragma once

#if defined(__ANDROID__) || defined(__EMSCRIPTEN__) || defined(ENG_GL_ES2_ONLY)
#include <GLES2/gl2.h>
#define ENG_GL_DESKTOP 0
#else
#include <epoxy/gl.h>
#define ENG_GL_DESKTOP 1
#endif
