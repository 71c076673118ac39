# Google Benchmark measurements of the engine: every bench/*.cpp goes into one executable.
find_package(benchmark REQUIRED)

file(GLOB ENG_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
list(FILTER ENG_BENCH_SOURCES EXCLUDE REGEX "(GlFrameBench|GameFrameBench)\\.cpp$")
add_executable(engine_bench ${ENG_BENCH_SOURCES})
target_link_libraries(engine_bench PRIVATE eng vel_warnings benchmark::benchmark_main)
include(${CMAKE_SOURCE_DIR}/bench/desktop_bench.cmake)
include(${CMAKE_SOURCE_DIR}/bench/game_bench.cmake)

# PNG decoding of the art pack with stb_image (the engine's decoder), libspng and libpng, to
# choose between them: its own executable, as it links the other two decoders.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
find_package(PNG REQUIRED)
add_executable(png_bench ${CMAKE_SOURCE_DIR}/bench/png/PngDecodeBench.cpp)
target_include_directories(png_bench PRIVATE ${CMAKE_SOURCE_DIR}/engine/src ${STB_INCLUDE_DIR})
target_compile_definitions(png_bench PRIVATE VEL_ART_DIR="${VEL_DEFAULT_ASSETS}")
target_link_libraries(png_bench PRIVATE eng vel_warnings benchmark::benchmark_main
                      PkgConfig::SPNG PNG::PNG)
if(TARGET artpack)
  add_dependencies(png_bench artpack)
endif()
