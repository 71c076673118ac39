# Google Benchmark measurements of the engine: every bench/*.cpp goes into one executable.
find_package(benchmark REQUIRED)

file(GLOB ENG_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
list(FILTER ENG_BENCH_SOURCES EXCLUDE REGEX "(GlFrameBench|GameFrameBench)\\.cpp$")
add_executable(engine_bench ${ENG_BENCH_SOURCES})
target_link_libraries(engine_bench PRIVATE eng vel_warnings benchmark::benchmark_main)
include(${CMAKE_SOURCE_DIR}/bench/desktop_bench.cmake)
include(${CMAKE_SOURCE_DIR}/bench/game_bench.cmake)
