# The GL renderer's frame benchmark: needs the SDL backend and a display, so it is its own
# executable (run it under xvfb-run -a -s "-screen 0 1024x768x24").
if(TARGET eng_sdl)
  find_package(benchmark REQUIRED)
  add_executable(desktop_bench ${CMAKE_SOURCE_DIR}/bench/GlFrameBench.cpp)
  target_compile_definitions(desktop_bench PRIVATE VEL_GL_BENCH=1)
  target_link_libraries(desktop_bench PRIVATE eng_sdl vel_warnings benchmark::benchmark_main)
endif()
