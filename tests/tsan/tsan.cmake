# The ThreadSanitizer tests (tests/tsan): the store written by host threads while headless frames
# read it, and the texture preloader's workers decoding while the main thread loads and clears. Built only with -DVEL_TSAN=ON (default OFF, so the default build is unchanged), which
# cannot be combined with VEL_SANITIZE (ASan and TSan exclude each other). The engine is compiled
# a second time here with -fsanitize=thread. `scripts/tsan` configures build/tsan, builds and
# runs both; in that build `ctest -R tsan` runs them too.
include_guard(GLOBAL)
option(VEL_TSAN "Build the ThreadSanitizer test tests/tsan (not with VEL_SANITIZE)" OFF)
if(NOT VEL_TSAN)
  return()
endif()
if(VEL_SANITIZE)
  message(FATAL_ERROR "VEL_TSAN and VEL_SANITIZE cannot be on together: use a separate build")
endif()

set(VEL_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer -g -O1)
file(GLOB VEL_TSAN_ENG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/src/*.cpp
     ${CMAKE_SOURCE_DIR}/engine/backends/headless/*.cpp)
add_library(eng_tsan STATIC ${VEL_TSAN_ENG_SOURCES})
target_include_directories(eng_tsan PUBLIC ${CMAKE_SOURCE_DIR}/engine/include
                           ${CMAKE_SOURCE_DIR}/engine/backends)
target_include_directories(eng_tsan SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_options(eng_tsan PRIVATE ${VEL_TSAN_FLAGS})
target_link_libraries(eng_tsan PUBLIC vel_warnings PRIVATE ZLIB::ZLIB pugixml::pugixml
                      nlohmann_json::nlohmann_json Freetype::Freetype)

find_package(Threads REQUIRED)
add_executable(tsan_store_race ${CMAKE_SOURCE_DIR}/tests/tsan/StoreRaceTest.cpp)
target_compile_options(tsan_store_race PRIVATE ${VEL_TSAN_FLAGS})
target_link_options(tsan_store_race PRIVATE -fsanitize=thread)
target_link_libraries(tsan_store_race PRIVATE eng_tsan Threads::Threads)

enable_testing()
add_test(NAME tsan.store_race COMMAND tsan_store_race)
set_tests_properties(tsan.store_race PROPERTIES ENVIRONMENT
  "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1;VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")

add_executable(tsan_preload_race ${CMAKE_SOURCE_DIR}/tests/tsan/PreloadRaceTest.cpp)
target_compile_options(tsan_preload_race PRIVATE ${VEL_TSAN_FLAGS})
target_link_options(tsan_preload_race PRIVATE -fsanitize=thread)
target_link_libraries(tsan_preload_race PRIVATE eng_tsan Threads::Threads)
add_test(NAME tsan.preload_race COMMAND tsan_preload_race)
set_tests_properties(tsan.preload_race PROPERTIES ENVIRONMENT
  "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1;VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
