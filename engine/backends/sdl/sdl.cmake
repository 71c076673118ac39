# The desktop backend: SDL2 window, input and lifecycle, the OpenGL renderer (through libepoxy)
# and SDL2_mixer audio. SDL and GL headers stay inside this folder; users include
# "sdl/SdlPlatform.h", "sdl/GlRenderer.h" or "sdl/SdlAudio.h", none of which pulls them in.
pkg_check_modules(VEL_SDL REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer epoxy)

file(GLOB ENG_SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/backends/sdl/*.cpp)
add_library(eng_sdl STATIC ${ENG_SDL_SOURCES})
target_include_directories(eng_sdl PUBLIC ${CMAKE_SOURCE_DIR}/engine/backends)
target_compile_definitions(eng_sdl PRIVATE SDL_MAIN_HANDLED)
target_link_libraries(eng_sdl PUBLIC eng PRIVATE vel_warnings PkgConfig::VEL_SDL)
