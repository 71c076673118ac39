# The monkey: a seeded stream of random input over the whole game with its invariants checked
# after every event, frame times, and soaks in the endless scenes (velmorati_monkey --help).
# Included from harness/harness.cmake, after the driver library.
include_guard(GLOBAL)

add_library(velmorati_monkey_lib STATIC ${CMAKE_SOURCE_DIR}/harness/Monkey.cpp)
target_link_libraries(velmorati_monkey_lib PUBLIC velmorati_driver)
add_executable(velmorati_monkey ${CMAKE_SOURCE_DIR}/harness/monkey_main.cpp)
target_link_libraries(velmorati_monkey PRIVATE velmorati_monkey_lib vel_warnings)
if(TARGET artpack)
  add_dependencies(velmorati_monkey artpack)
endif()

if(VEL_TESTS)
  # 100,000 events on each of three fixed seeds, from launch; a failure prints the seed and the
  # event and writes the shortened scenario next to the build. Under the sanitizers a seed takes
  # about 5 minutes; the three run side by side.
  set(VEL_MONKEY_EVENTS 100000)
  foreach(seed 1 2 3)
    add_test(NAME monkey.seed${seed}
             COMMAND velmorati_monkey --seed ${seed} --events ${VEL_MONKEY_EVENTS} --shrink-seconds 120
                     --out ${CMAKE_BINARY_DIR}/monkey-seed${seed}.txt --assets ${VEL_DEFAULT_ASSETS})
    set_tests_properties(monkey.seed${seed} PROPERTIES TIMEOUT 900 LABELS monkey)
  endforeach()
  # Five simulated minutes in each endless scene: node, action and timer counts stay flat.
  add_test(NAME monkey.soak COMMAND velmorati_monkey --soak all --minutes 5
                                    --assets ${VEL_DEFAULT_ASSETS})
  set_tests_properties(monkey.soak PROPERTIES TIMEOUT 900 LABELS monkey)
endif()

if(VEL_TESTS)
  # Frame times over every scenario file: percentiles printed; a frame over 700 ms fails it (the
  # 16.7 ms budget is wall-clock and measured in release, see the README).
  file(GLOB MONKEY_FRAME_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scenarios/*.txt)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/monkey-frame-times)
  add_test(NAME monkey.frame_times
           COMMAND velmorati_monkey --frame-limit --assets ${VEL_DEFAULT_ASSETS}
                   --frame-times ${MONKEY_FRAME_FILES}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/monkey-frame-times)
  set_tests_properties(monkey.frame_times PROPERTIES TIMEOUT 900 LABELS monkey)
endif()
