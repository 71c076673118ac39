# The game's own benchmarks: one headless frame step in every scene at its busiest moment and
# the start-up to the first frame (game_bench), and the allocations of the engine's frame loop
# (engine_alloc_bench). Both replace the global operator new with a counting one, so they are
# executables of their own.
find_package(benchmark REQUIRED)

set(VEL_ALLOC_COUNTER ${CMAKE_SOURCE_DIR}/bench/game/AllocCounter.cpp)

add_executable(engine_alloc_bench ${CMAKE_SOURCE_DIR}/bench/game/EngineAllocBench.cpp
                                  ${VEL_ALLOC_COUNTER})
target_include_directories(engine_alloc_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/game)
target_link_libraries(engine_alloc_bench PRIVATE eng vel_warnings benchmark::benchmark_main)

if(TARGET velmorati_driver)
  add_executable(game_bench ${CMAKE_SOURCE_DIR}/bench/game/GameBench.cpp
                            ${CMAKE_SOURCE_DIR}/bench/game/PictureTourBench.cpp
                            ${CMAKE_SOURCE_DIR}/bench/game/TourFramesBench.cpp ${VEL_ALLOC_COUNTER})
  target_include_directories(game_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/game
                             ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(game_bench PRIVATE velmorati_driver vel_warnings
                        benchmark::benchmark_main)
  # The scenes load the generated art pack (VEL_DEFAULT_ASSETS).
  if(TARGET artpack)
    add_dependencies(game_bench artpack)
  endif()
endif()
