# Hostile-input tests of the parsers (tests/engine_bombs): memory bombs refused under a measured
# peak, and the inputs the fuzzers found, replayed through the fuzz harnesses (fuzz/*.cpp) under
# this build's own compiler and sanitizers. A separate executable because it counts every
# allocation of its process. Included from tests/tests.cmake (GoogleTest already found).
include_guard(GLOBAL)
add_executable(engine_bombs ${CMAKE_SOURCE_DIR}/tests/engine_bombs/BombTest.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine_bombs/PeakAllocation.cpp)
target_link_libraries(engine_bombs PRIVATE eng vel_warnings ZLIB::ZLIB GTest::gtest_main)
target_include_directories(engine_bombs PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# The fuzzers' findings in the scenario parser need the driver the parser lives in.
target_sources(engine_bombs PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine_bombs/FuzzFindingsTest.cpp)
target_link_libraries(engine_bombs PRIVATE velmorati_driver)
gtest_discover_tests(engine_bombs DISCOVERY_TIMEOUT ${VEL_T60}
                     PROPERTIES ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")

# Each harness with a plain main that feeds it files: the checked-in seeds and every input a
# fuzzer once broke on (fuzz/regressions/<Target>/).
set(VEL_REPLAY_SEEDS_PlistFuzz fuzz/corpus/plist assets/particles fuzz/corpus/particle)
set(VEL_REPLAY_SEEDS_PngFuzz fuzz/corpus/png)
set(VEL_REPLAY_SEEDS_StoreFuzz fuzz/corpus/store)
set(VEL_REPLAY_SEEDS_ParticleFuzz assets/particles fuzz/corpus/particle)
set(VEL_REPLAY_SEEDS_FontFuzz fuzz/corpus/font)
set(VEL_REPLAY_SEEDS_ScenarioFuzz tests/scenarios)
foreach(name PlistFuzz PngFuzz StoreFuzz ParticleFuzz FontFuzz ScenarioFuzz)
  if(name STREQUAL "ScenarioFuzz" AND NOT TARGET velmorati_driver)
    continue()
  endif()
  add_executable(replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp
                 ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
  target_link_libraries(replay_${name} PRIVATE eng vel_warnings)
  if(name STREQUAL "ScenarioFuzz")
    target_link_libraries(replay_${name} PRIVATE velmorati_driver)
  endif()
  set(dirs)
  foreach(d IN LISTS VEL_REPLAY_SEEDS_${name})
    list(APPEND dirs ${CMAKE_SOURCE_DIR}/${d})
  endforeach()
  if(name STREQUAL "FontFuzz")
    target_include_directories(replay_${name} PRIVATE ${CMAKE_SOURCE_DIR}/engine/src)
    list(APPEND dirs ${VEL_ASSET_DIR}/plantc.ttf)  # the art pack's font, whole
  endif()
  add_test(NAME fuzz_replay.${name}
           COMMAND replay_${name} ${dirs} ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name})
endforeach()
