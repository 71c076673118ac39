# Tests of the desktop backend. Input mapping and SDL2_mixer audio (through SDL's "disk" driver)
# need no window; the GL smoke test opens a real window, so it runs under xvfb-run and is
# registered only where xvfb-run is found.
if(NOT TARGET eng_sdl)
  return()
endif()

add_executable(desktop_tests ${CMAKE_SOURCE_DIR}/tests/desktop/InputMapperTest.cpp
                             ${CMAKE_SOURCE_DIR}/tests/desktop/SdlAudioTest.cpp)
target_link_libraries(desktop_tests PRIVATE eng_sdl vel_warnings GTest::gtest_main)
gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")

find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_executable(desktop_smoke ${CMAKE_SOURCE_DIR}/tests/desktop/GlSmokeTest.cpp)
  target_link_libraries(desktop_smoke PRIVATE eng_sdl vel_warnings GTest::gtest_main)
  add_test(NAME desktop_smoke
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:desktop_smoke>)
  # LeakSanitizer is off for this one test only: libdbus (opened by SDL's video start) and
  # Mesa's window-system code keep allocations until exit in libraries that are unloaded
  # before the report, so they cannot be suppressed by name. Our own code's leaks are checked
  # by desktop_tests and the engine tests; ASan and UBSan stay on here.
  set_tests_properties(desktop_smoke PROPERTIES TIMEOUT 300
    ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0")
endif()
