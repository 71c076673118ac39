# Tests of the desktop backend. Input mapping, SDL2_mixer audio (through SDL's "disk" driver) and
# the GL renderer's reading of version strings need no window; the GL smoke test opens a real
# window, so it runs under xvfb-run and is registered only where xvfb-run is found. The window
# tests run twice, in a desktop GL context and in an OpenGL ES 2.0 one (VEL_GL=es2; their names
# end in "gles"), against the same expected pictures. The desktop host's logic needs neither SDL nor a
# window; the game smoke test runs the game binary in an Xvfb server of its own. The GL context
# loss tests (names with context_loss) drop the context under an engine scene (gl_context_loss)
# and under real game scenes in process (game_context_loss), in both kinds of context.
if(TARGET velmorati_driver)
  add_executable(desktop_host_tests ${CMAKE_SOURCE_DIR}/tests/desktop/DesktopHostTest.cpp
                                    ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopHost.cpp)
  target_link_libraries(desktop_host_tests PRIVATE velmorati_driver vel_warnings GTest::gtest_main)
  target_include_directories(desktop_host_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/desktop)
  if(TARGET artpack)
    add_dependencies(desktop_host_tests artpack)
  endif()
  gtest_discover_tests(desktop_host_tests DISCOVERY_TIMEOUT ${VEL_T60}
                       PROPERTIES ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endif()

# The game binary on inputs it must refuse (scripts, command-line values, no display), run as a
# child process with a time limit.
if(TARGET velmorati)
  add_executable(command_line_tests ${CMAKE_SOURCE_DIR}/tests/desktop/CommandLineTest.cpp)
  target_link_libraries(command_line_tests PRIVATE vel_warnings GTest::gtest_main)
  target_compile_definitions(command_line_tests PRIVATE VEL_GAME_BINARY="$<TARGET_FILE:velmorati>")
  if(VEL_DESKTOP)
    target_compile_definitions(command_line_tests PRIVATE VEL_WINDOWED)
  endif()
  add_dependencies(command_line_tests velmorati)
  gtest_discover_tests(command_line_tests DISCOVERY_TIMEOUT ${VEL_T60}
                       PROPERTIES TIMEOUT ${VEL_T120} ENVIRONMENT
                       "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;VEL_TIMEOUT_FACTOR=${VEL_TIMEOUT_FACTOR}")
endif()

# No engine type carries a GL name: the renderer keeps its own (a grep over the public headers).
add_test(NAME gl_names_stay_in_the_renderer
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}
                 -P ${CMAKE_SOURCE_DIR}/tests/desktop/gl-names-check.cmake)

if(NOT VEL_DESKTOP)
  return()
endif()

add_executable(desktop_tests ${CMAKE_SOURCE_DIR}/tests/desktop/InputMapperTest.cpp
                             ${CMAKE_SOURCE_DIR}/tests/desktop/SdlAudioTest.cpp
                             ${CMAKE_SOURCE_DIR}/tests/desktop/GlContextTest.cpp
                             ${CMAKE_SOURCE_DIR}/tests/desktop/PictureScaleTest.cpp
                             ${CMAKE_SOURCE_DIR}/tests/desktop/SdlAssetsTest.cpp)
target_link_libraries(desktop_tests PRIVATE eng_sdl vel_warnings GTest::gtest_main)
gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT ${VEL_T60}
                     PROPERTIES ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")

find_program(XVFB_RUN xvfb-run REQUIRED)
add_executable(desktop_smoke ${CMAKE_SOURCE_DIR}/tests/desktop/GlSmokeTest.cpp)
# SDL itself only to push the system's lifecycle events into the loop under test.
target_link_libraries(desktop_smoke PRIVATE eng_sdl vel_warnings GTest::gtest_main
                      PkgConfig::VEL_SDL)
target_compile_definitions(desktop_smoke PRIVATE SDL_MAIN_HANDLED)
add_test(NAME desktop_smoke
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:desktop_smoke>)
add_test(NAME desktop_smoke_gles
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:desktop_smoke>)
# LeakSanitizer is off for this one test only: libdbus (opened by SDL's video start) and
# Mesa's window-system code keep allocations until exit in libraries that are unloaded
# before the report, so they cannot be suppressed by name. Our own code's leaks are checked
# by desktop_tests and the engine tests; ASan and UBSan stay on here.
set_tests_properties(desktop_smoke PROPERTIES TIMEOUT ${VEL_T300}
  ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0")
set_tests_properties(desktop_smoke_gles PROPERTIES TIMEOUT ${VEL_T300}
  ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp/gles;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0;VEL_GL=es2")

# The GL context lost and rebuilt under a still scene, both ways a context comes back, in both
# kinds of context (the window as for the smoke test).
add_executable(gl_context_loss ${CMAKE_SOURCE_DIR}/tests/desktop/GlContextLossTest.cpp)
# SDL itself only to push the reset event into the loop under test.
target_link_libraries(gl_context_loss PRIVATE eng_sdl vel_warnings GTest::gtest_main
                      PkgConfig::VEL_SDL)
target_compile_definitions(gl_context_loss PRIVATE SDL_MAIN_HANDLED)
foreach(kind IN ITEMS "" "_gles")
  add_test(NAME gl_context_loss${kind}
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:gl_context_loss>)
  set(env "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp/context-loss${kind};SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0")
  if(kind STREQUAL "_gles")
    string(APPEND env ";VEL_GL=es2")
  endif()
  set_tests_properties(gl_context_loss${kind} PROPERTIES TIMEOUT ${VEL_T300} ENVIRONMENT "${env}")
endforeach()

# The game binary in a window: screenshots of the start screen, the main menu, the level map and
# the activities, checked against the art manifest's colours. Each test starts its own Xvfb
# (-displayfd picks a free display), so the tests run in parallel. The game binary gets SDL's
# silent audio driver and, in sanitised builds, LeakSanitizer off for the reason given above
# (VEL_GAME_ENV, "|"-separated, set by the test for the binary only).
find_program(XVFB_SERVER Xvfb REQUIRED)
set(VEL_GAME_ENV "SDL_AUDIODRIVER=dummy")
if(VEL_SANITIZE)
  string(APPEND VEL_GAME_ENV "|ASAN_OPTIONS=detect_leaks=0")
endif()
# Real game scenes in a window, in process (the game library and the SDL backend): the GL context
# lost and rebuilt in level 6 and on the level map, and the laddu scene's eating reading nothing
# back. Each test program starts its own Xvfb; the tests run in both kinds of context.
if(TARGET velmorati_driver)
  add_executable(game_context_loss ${CMAKE_SOURCE_DIR}/tests/desktop/GameContextLossTest.cpp)
  target_link_libraries(game_context_loss PRIVATE velmorati_driver eng_sdl vel_warnings
                        GTest::gtest_main)
  target_compile_definitions(game_context_loss PRIVATE VEL_XVFB="${XVFB_SERVER}")
  if(TARGET artpack)
    add_dependencies(game_context_loss artpack)
  endif()
  # One variable per test is all gtest_discover_tests passes on: the program sets SDL's silent
  # audio itself, turns LeakSanitizer off for the reason given for desktop_smoke above, and keeps
  # its files under VEL_TEST_TMP_DIR.
  target_compile_definitions(game_context_loss PRIVATE
                             VEL_TEST_TMP_DIR="${CMAKE_BINARY_DIR}/test-tmp")
  gtest_discover_tests(game_context_loss DISCOVERY_TIMEOUT ${VEL_T60}
                       PROPERTIES TIMEOUT ${VEL_T300})
  gtest_discover_tests(game_context_loss DISCOVERY_TIMEOUT ${VEL_T60} TEST_SUFFIX ".gles"
                       PROPERTIES TIMEOUT ${VEL_T300} ENVIRONMENT "VEL_GL=es2")
endif()

add_executable(game_smoke ${CMAKE_SOURCE_DIR}/tests/desktop/GameSmokeTest.cpp)
target_link_libraries(game_smoke PRIVATE eng vel_warnings nlohmann_json::nlohmann_json
                      GTest::gtest_main)
target_compile_definitions(game_smoke PRIVATE VEL_XVFB="${XVFB_SERVER}"
                           VEL_GAME_BINARY="$<TARGET_FILE:velmorati>"
                           VEL_GAME_ENV="${VEL_GAME_ENV}"
                           VEL_MANIFEST_DIR="${CMAKE_SOURCE_DIR}/assets/manifest")
add_dependencies(game_smoke velmorati)
gtest_discover_tests(game_smoke DISCOVERY_TIMEOUT ${VEL_T60} NO_PRETTY_VALUES
                     PROPERTIES TIMEOUT ${VEL_T300} ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
gtest_discover_tests(game_smoke DISCOVERY_TIMEOUT ${VEL_T60} NO_PRETTY_VALUES TEST_SUFFIX ".gles"
                     PROPERTIES TIMEOUT ${VEL_T300} ENVIRONMENT
                     "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp/gles;VEL_GL=es2")
