# Unit tests of the engine, behaviour tests of the game through the headless harness, and the
# scenario files run by the game binary itself.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB ENG_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/engine/*.cpp)
add_executable(engine_tests ${ENG_TEST_SOURCES})
target_link_libraries(engine_tests PRIVATE eng vel_warnings GTest::gtest_main)
target_include_directories(engine_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT ${VEL_T60}
                     PROPERTIES ENVIRONMENT "VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp" TIMEOUT ${VEL_T120})

include(${CMAKE_SOURCE_DIR}/tests/game.cmake)
include(${CMAKE_SOURCE_DIR}/tests/desktop/desktop.cmake)
if(VEL_JNI)
  include(${CMAKE_SOURCE_DIR}/tests/jni/jni.cmake)
endif()
include(${CMAKE_SOURCE_DIR}/tests/engine_bombs/bombs.cmake)

# Every source stays clang-format clean.
find_program(CLANG_FORMAT clang-format REQUIRED)
add_test(NAME format_check COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}
                                   -DCLANG_FORMAT=${CLANG_FORMAT} -P ${CMAKE_SOURCE_DIR}/tests/format-check.cmake)

# The robustness scripts start from a fresh clone, where their build folder's parent is missing.
foreach(script fuzz tsan)
  add_test(NAME scripts.${script}_on_a_fresh_clone
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/scripts/fresh-build-folder.sh
                   ${CMAKE_SOURCE_DIR}/scripts/${script} ${CMAKE_BINARY_DIR}/test-tmp/fresh-${script})
endforeach()
