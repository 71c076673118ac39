# The SDL2 backend: window, input and lifecycle, the GL context the GL renderer (engine/backends/gl)
# draws into, and SDL2_mixer audio. SDL headers stay inside this folder; users include
# "sdl/SdlPlatform.h" or "sdl/SdlAudio.h", neither of which pulls them in.
include(${CMAKE_SOURCE_DIR}/engine/backends/gl/gl.cmake)
pkg_check_modules(VEL_SDL REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer)

file(GLOB ENG_SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/backends/sdl/*.cpp)
add_library(eng_sdl STATIC ${ENG_SDL_SOURCES})
target_include_directories(eng_sdl PUBLIC ${CMAKE_SOURCE_DIR}/engine/backends)
target_compile_definitions(eng_sdl PRIVATE SDL_MAIN_HANDLED)
target_link_libraries(eng_sdl PUBLIC eng eng_gl PRIVATE vel_warnings PkgConfig::VEL_SDL)
