# The GL renderer's frame benchmark: needs the SDL backend and a display, so it is its own
# executable (run it under xvfb-run -a -s "-screen 0 1024x768x24").
if(VEL_DESKTOP)
  find_package(benchmark REQUIRED)
  add_executable(desktop_bench ${CMAKE_SOURCE_DIR}/bench/GlFrameBench.cpp)
  target_compile_definitions(desktop_bench PRIVATE VEL_GL_BENCH=1)
  target_link_libraries(desktop_bench PRIVATE eng_sdl vel_warnings benchmark::benchmark_main)
endif()

# Whole frames of real game scenes (the level map's fly-over, the bhajan player, the laddu eating)
# in a window: the game library and the SDL backend, so its own executable. Run it from a release
# build under xvfb-run -a -s "-screen 0 1024x768x24".
if(VEL_DESKTOP)
  find_package(benchmark REQUIRED)
  add_executable(game_frame_bench ${CMAKE_SOURCE_DIR}/bench/GameFrameBench.cpp)
  target_compile_definitions(game_frame_bench PRIVATE VEL_GAME_BENCH=1)
  target_link_libraries(game_frame_bench PRIVATE velmorati_driver eng_sdl vel_warnings
                        benchmark::benchmark_main)
  if(TARGET artpack)
    add_dependencies(game_frame_bench artpack)
  endif()
endif()
