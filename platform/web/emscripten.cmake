# The browser build's compiler settings and libraries, read before anything else is configured
# when CMake runs with Emscripten's toolchain (the `web` preset). The libraries (SDL2, SDL2_mixer,
# zlib, pugixml, and the stb and nlohmann-json headers) come from scripts/web-toolchain, which
# compiles Debian's own sources into a prefix under the user's cache folder: VEL_WEB_PREFIX.
include_guard(GLOBAL)
set(VEL_WEB_PREFIX "$ENV{VEL_WEB_PREFIX}" CACHE PATH
    "Install prefix of scripts/web-toolchain (scripts/web-toolchain --print-prefix)")
if(NOT EXISTS "${VEL_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "VEL_WEB_PREFIX (${VEL_WEB_PREFIX}) holds no libraries: run scripts/web-toolchain")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH "${VEL_WEB_PREFIX}")
list(PREPEND CMAKE_PREFIX_PATH "${VEL_WEB_PREFIX}")

# Emscripten's compiler is clang: -Wshadow=local (and the pragmas naming it) are g++'s, and
# clang's -Wall warns of a derived init(Sprite*) beside Node::init(), which g++'s does not. The
# native build keeps checking what g++ checks.
get_target_property(_vel_warn vel_warnings INTERFACE_COMPILE_OPTIONS)
list(REMOVE_ITEM _vel_warn -Wshadow=local)
list(APPEND _vel_warn -Wno-unknown-warning-option -Wno-overloaded-virtual)
set_target_properties(vel_warnings PROPERTIES INTERFACE_COMPILE_OPTIONS "${_vel_warn}")

# No threads: a page served without cross-origin isolation has no shared memory for them.
# No exceptions caught, but by the scenario runner (platform/web/CMakeLists.txt): Emscripten's
# exception catching routes every call that might throw through JavaScript, which made a scene's
# first frame several times slower in the browser. Nothing else catches: the store parses its
# JSON without exceptions.
# This libc++ lacks the floating-point from_chars / to_chars: a stand-in, before every source.
add_compile_options("SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/compat/charconv_float.h")

add_link_options(-sALLOW_MEMORY_GROWTH=1)
# The desktop backend's own libraries (libepoxy, the system SDL2) do not exist here; the web
# targets build the SDL backend against the libraries above (platform/web/CMakeLists.txt).
set(VEL_DESKTOP OFF CACHE BOOL "" FORCE)
set(VEL_JNI OFF CACHE BOOL "" FORCE)  # the Android library's host side needs a JDK
