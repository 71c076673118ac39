# The game under Emscripten, two programs from the same libraries:
#   velmorati      the headless game binary for Node (scenario files, --headless), reading the
#                  real file system (NODERAWFS), so that tests/scenarios run exactly as natively;
#   velmorati_web  the page: the SDL backend on WebGL, the art pack packed for the browser's
#                  virtual file system, the host stand-ins in JavaScript (site/ folder).
include_guard(GLOBAL)
if(NOT EMSCRIPTEN)
  return()
endif()

# The scenario runner reports a failed line by throwing to its loop: exceptions are caught there
# (and only there, see emscripten.cmake).
set_property(SOURCE ${CMAKE_SOURCE_DIR}/harness/ScenarioRunner.cpp APPEND PROPERTY
             COMPILE_OPTIONS -fexceptions)
set(VEL_NODE_LINK -fexceptions -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1)
target_link_options(velmorati PRIVATE ${VEL_NODE_LINK})
if(TARGET velmorati_monkey)
  target_link_options(velmorati_monkey PRIVATE ${VEL_NODE_LINK})
endif()

# The GL renderer on WebGL 1 (its header picks OpenGL ES 2.0 under Emscripten), and the SDL
# backend against the SDL2 and SDL2_mixer built for Emscripten.
find_package(SDL2 REQUIRED CONFIG)
file(GLOB VEL_WEB_GL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/backends/gl/*.cpp)
add_library(eng_gl STATIC ${VEL_WEB_GL_SOURCES})
target_include_directories(eng_gl PUBLIC ${CMAKE_SOURCE_DIR}/engine/backends)
target_link_libraries(eng_gl PUBLIC eng PRIVATE vel_warnings)
file(GLOB VEL_WEB_SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/backends/sdl/*.cpp)
add_library(eng_sdl STATIC ${VEL_WEB_SDL_SOURCES})
target_include_directories(eng_sdl PUBLIC ${CMAKE_SOURCE_DIR}/engine/backends)
target_compile_definitions(eng_sdl PRIVATE SDL_MAIN_HANDLED)
target_link_libraries(eng_sdl PUBLIC eng eng_gl PRIVATE vel_warnings SDL2::mixer SDL2::SDL2)

# The page's module: build/<dir>/module/index.js and index.wasm; the site (build/<dir>/site/) is
# put together from it and the art pack by platform/web/site.mjs (see there).
set(VEL_MODULE_DIR ${CMAKE_BINARY_DIR}/module)
set(VEL_SITE_DIR ${CMAKE_BINARY_DIR}/site)
add_executable(velmorati_web ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/WebHost.cpp
               ${CMAKE_CURRENT_LIST_DIR}/WebAssets.cpp ${CMAKE_CURRENT_LIST_DIR}/WebAudio.cpp)
target_include_directories(velmorati_web PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmorati_web PRIVATE velmorati_driver game eng_sdl vel_warnings ZLIB::ZLIB)
set_target_properties(velmorati_web PROPERTIES OUTPUT_NAME index SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${VEL_MODULE_DIR})
target_link_options(velmorati_web PRIVATE
  -sENVIRONMENT=web -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1 -sINITIAL_MEMORY=67108864
  -lidbfs.js -sFORCE_FILESYSTEM=1
  "SHELL:-sEXPORTED_FUNCTIONS=['_main','_vel_set_bool','_vel_set_float','_vel_flush','_vel_back','_vel_cancel_touch','_vel_step_now','_vel_frame_report','_vel_scene_name','_vel_sprite','_vel_store_bool','_vel_game_seconds','_vel_pack_landed','_vel_song_landed','_vel_song_failed','_vel_set_away','_vel_held']"
  "SHELL:-sEXPORTED_RUNTIME_METHODS=['ccall','UTF8ToString']")

# The installed app's icons from the art pack's start screen icon, by a small tool run under Node.
add_executable(velmorati_icons ${CMAKE_CURRENT_LIST_DIR}/icons.cpp)
target_include_directories(velmorati_icons PRIVATE ${VEL_WEB_PREFIX}/include)
target_link_libraries(velmorati_icons PRIVATE vel_warnings)
set_target_properties(velmorati_icons PROPERTIES OUTPUT_NAME icons SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${VEL_MODULE_DIR})
target_link_options(velmorati_icons PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1
                    -sALLOW_MEMORY_GROWTH=1)

# The site, made again on every build: the art pack may have changed without CMake knowing, and
# putting it together takes about a second.
find_program(VEL_NODE node REQUIRED)
add_custom_target(velmorati_site ALL
  COMMAND ${VEL_NODE} ${CMAKE_CURRENT_LIST_DIR}/site.mjs --module ${VEL_MODULE_DIR}
          --assets ${VEL_DEFAULT_ASSETS} --icons-tool ${VEL_MODULE_DIR}/icons.js --out ${VEL_SITE_DIR}
  DEPENDS velmorati_web velmorati_icons
  COMMENT "Putting the site together in ${VEL_SITE_DIR}"
  VERBATIM)
