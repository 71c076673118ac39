# Behaviour tests of the game through the headless driver, and the scenario files run by the game
# binary itself.
file(GLOB GAME_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/game/*.cpp)
add_executable(game_tests ${GAME_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/GameTest.cpp)
target_include_directories(game_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(game_tests PRIVATE velmorati_driver vel_warnings GTest::gtest_main)
if(TARGET artpack)
  add_dependencies(game_tests artpack)
endif()
gtest_discover_tests(game_tests DISCOVERY_TIMEOUT ${VEL_T60}
                     PROPERTIES ENVIRONMENT "VEL_ASSETS=${VEL_DEFAULT_ASSETS}" TIMEOUT ${VEL_T120})

# Every scenario file is one test: the game binary runs it headless, in a scratch folder of its
# own under the build tree, where the files a scenario names by a relative path (dump FILE) go.
file(GLOB SCENARIO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scenarios/*.txt)
foreach(scenario ${SCENARIO_FILES})
  get_filename_component(name ${scenario} NAME_WE)
  set(scratch ${CMAKE_BINARY_DIR}/test-tmp/scenario-${name})
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME scenario.${name}
           COMMAND velmorati --headless --script ${scenario} --assets ${VEL_DEFAULT_ASSETS}
           WORKING_DIRECTORY ${scratch})
  set_tests_properties(scenario.${name} PROPERTIES TIMEOUT ${VEL_T300})
endforeach()

# The scenario runner's own checks: exit codes and messages for failing and broken files.
file(GLOB SCENARIO_FAIL_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scenarios/fail/*.txt)
foreach(scenario ${SCENARIO_FAIL_FILES})
  get_filename_component(name ${scenario} NAME_WE)
  add_test(NAME scenario_fails.${name}
           COMMAND ${CMAKE_COMMAND} -DBIN=$<TARGET_FILE:velmorati> -DFILE=${scenario}
                   -DASSETS=${VEL_DEFAULT_ASSETS} -P ${CMAKE_SOURCE_DIR}/tests/scenarios/expect-failure.cmake)
endforeach()
