# The harness every platform's tests use: the headless driver (boot the game without a window,
# input in design coordinates, look at the running scene), the scenario runner, and the monkey.
set(VEL_DEFAULT_ASSETS "${VEL_ASSET_DIR}")
if(NOT VEL_DEFAULT_ASSETS)
  set(VEL_DEFAULT_ASSETS "${CMAKE_BINARY_DIR}/assets")
endif()

add_library(velmorati_driver STATIC
  ${CMAKE_SOURCE_DIR}/harness/GameDriver.cpp
  ${CMAKE_SOURCE_DIR}/harness/ScenarioRunner.cpp
  ${CMAKE_SOURCE_DIR}/harness/SceneQuery.cpp)
target_include_directories(velmorati_driver PUBLIC ${CMAKE_SOURCE_DIR}/harness)
target_link_libraries(velmorati_driver PUBLIC game)
target_compile_definitions(velmorati_driver PUBLIC VEL_DEFAULT_ASSETS="${VEL_DEFAULT_ASSETS}")

include(${CMAKE_SOURCE_DIR}/harness/monkey.cmake)
