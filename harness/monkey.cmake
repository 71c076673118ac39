# The monkey: a seeded stream of random input over the whole game with its invariants checked
# after every event, frame times, and soaks in the endless scenes (velmorati_monkey --help).
# Included from harness/harness.cmake, after the driver library.

add_library(velmorati_monkey_lib STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Monkey.cpp)
target_link_libraries(velmorati_monkey_lib PUBLIC velmorati_driver)
add_executable(velmorati_monkey ${CMAKE_CURRENT_SOURCE_DIR}/monkey_main.cpp)
target_link_libraries(velmorati_monkey PRIVATE velmorati_monkey_lib vel_warnings)
if(TARGET artpack)
  add_dependencies(velmorati_monkey artpack)
endif()

if(VEL_TESTS)
  add_test(NAME monkey.help COMMAND velmorati_monkey --help)
  set_tests_properties(monkey.help PROPERTIES PASS_REGULAR_EXPRESSION "usage: velmorati_monkey")
  # The default suite: three short fixed seeds from launch whose games together reach every
  # scene (seed 26 all but the laddus, seed 10 all but the runner, seed 3 both of those); a
  # failure prints the seed and the event and writes the shortened scenario next to the build.
  # The long streams and the soak are the `soak` label, run by scripts/soak, not by default.
  foreach(seed 3 10 26)
    add_test(NAME monkey.seed${seed}
             COMMAND velmorati_monkey --seed ${seed} --events 8000 --shrink-seconds 120
                     --out ${CMAKE_BINARY_DIR}/monkey-seed${seed}.txt --assets ${VEL_DEFAULT_ASSETS})
    set_tests_properties(monkey.seed${seed} PROPERTIES TIMEOUT ${VEL_T300} LABELS monkey)
  endforeach()
  # 100,000 events on each of three seeds: about 5 minutes each under the sanitizers.
  foreach(seed 1 2 3)
    add_test(NAME soak.monkey.seed${seed}
             COMMAND velmorati_monkey --seed ${seed} --events 100000 --shrink-seconds 120
                     --out ${CMAKE_BINARY_DIR}/soak-seed${seed}.txt --assets ${VEL_DEFAULT_ASSETS})
    set_tests_properties(soak.monkey.seed${seed} PROPERTIES TIMEOUT ${VEL_T900} LABELS soak)
  endforeach()
  # Simulated minutes in each endless scene: node, action and timer counts stay flat. One
  # minute by default, five in the soak.
  add_test(NAME monkey.endless COMMAND velmorati_monkey --soak all --minutes 1
                                       --assets ${VEL_DEFAULT_ASSETS})
  set_tests_properties(monkey.endless PROPERTIES TIMEOUT ${VEL_T300} LABELS monkey)
  add_test(NAME soak.monkey.endless COMMAND velmorati_monkey --soak all --minutes 5
                                            --assets ${VEL_DEFAULT_ASSETS})
  set_tests_properties(soak.monkey.endless PROPERTIES TIMEOUT ${VEL_T900} LABELS soak)
endif()

if(VEL_TESTS)
  # Frame times over every scenario file: percentiles printed, never judged here (they are
  # wall-clock: the 16.7 ms budget is measured in release by the benchmarks, see the README).
  # Every check of the scenarios still holds.
  file(GLOB MONKEY_FRAME_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scenarios/*.txt)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/monkey-frame-times)
  add_test(NAME monkey.frame_times
           COMMAND velmorati_monkey --assets ${VEL_DEFAULT_ASSETS}
                   --frame-times ${MONKEY_FRAME_FILES}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/monkey-frame-times)
  set_tests_properties(monkey.frame_times PROPERTIES TIMEOUT ${VEL_T900} LABELS monkey)
endif()
