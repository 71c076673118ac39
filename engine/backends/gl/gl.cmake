# The one GL renderer of every windowed backend: no window code, it draws into the context its
# caller made current. On the desktop it calls GL through libepoxy; users include
# "gl/GlRenderer.h", which pulls in no GL header.
pkg_check_modules(VEL_EPOXY REQUIRED IMPORTED_TARGET epoxy)

file(GLOB ENG_GL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/backends/gl/*.cpp)
add_library(eng_gl STATIC ${ENG_GL_SOURCES})
target_include_directories(eng_gl PUBLIC ${CMAKE_SOURCE_DIR}/engine/backends)
target_link_libraries(eng_gl PUBLIC eng PRIVATE vel_warnings PkgConfig::VEL_EPOXY)

# The same sources compiled (never linked) against the Khronos OpenGL ES 2.0 header alone: a call
# or constant that ES 2.0 and WebGL 1 lack fails the build here, whatever the desktop context
# would accept.
find_path(VEL_GLES2_INCLUDE_DIR GLES2/gl2.h REQUIRED)
add_library(eng_gl_es2_check OBJECT ${ENG_GL_SOURCES})
target_include_directories(eng_gl_es2_check PRIVATE ${CMAKE_SOURCE_DIR}/engine/backends)
target_include_directories(eng_gl_es2_check SYSTEM PRIVATE ${VEL_GLES2_INCLUDE_DIR})
target_compile_definitions(eng_gl_es2_check PRIVATE ENG_GL_ES2_ONLY)
target_link_libraries(eng_gl_es2_check PRIVATE eng vel_warnings)
add_dependencies(eng_gl eng_gl_es2_check)
