# libFuzzer targets, one per parser of outside input: PlistFuzz, PngFuzz, StoreFuzz, ParticleFuzz,
# FontFuzz and ScenarioFuzz. Defined only when the C++ compiler is clang (libFuzzer is clang's), and left
# out of the default build: `scripts/fuzz` configures a clang build in build/fuzz and builds and
# runs them. Under g++ this file does nothing.
#
# The engine (and, for the scenario parser, the game and the driver) are compiled a second time
# here with coverage, AddressSanitizer and UBSan, so that the build's own libraries stay as they
# are. Debian's pugixml, zlib and FreeType are used as shipped (not instrumented).
include_guard(GLOBAL)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()

set(VEL_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g -O1)
# Our own harnesses are held to warnings as errors; the engine's warnings are the g++ build's
# business (clang knows a few flags under other names).
set(VEL_FUZZ_WARNINGS -Wall -Wextra -Werror)

file(GLOB VEL_FUZZ_ENG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/src/*.cpp
     ${CMAKE_SOURCE_DIR}/engine/backends/headless/*.cpp)
add_library(eng_fuzz STATIC EXCLUDE_FROM_ALL ${VEL_FUZZ_ENG_SOURCES})
target_include_directories(eng_fuzz PUBLIC ${CMAKE_SOURCE_DIR}/engine/include
                           ${CMAKE_SOURCE_DIR}/engine/backends)
target_include_directories(eng_fuzz SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_options(eng_fuzz PRIVATE ${VEL_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
target_link_libraries(eng_fuzz PRIVATE ZLIB::ZLIB pugixml::pugixml nlohmann_json::nlohmann_json
                      Freetype::Freetype)
target_link_libraries(eng_fuzz INTERFACE ZLIB::ZLIB pugixml::pugixml Freetype::Freetype)

# The scenario runner sits on the game and its headless driver.
file(GLOB VEL_FUZZ_GAME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Classes/*.cpp)
add_library(game_fuzz STATIC EXCLUDE_FROM_ALL ${VEL_FUZZ_GAME_SOURCES}
            ${CMAKE_SOURCE_DIR}/harness/GameDriver.cpp
            ${CMAKE_SOURCE_DIR}/harness/ScenarioRunner.cpp
            ${CMAKE_SOURCE_DIR}/harness/SceneQuery.cpp)
target_include_directories(game_fuzz PUBLIC ${CMAKE_SOURCE_DIR}/Classes
                           ${CMAKE_SOURCE_DIR}/harness)
target_compile_definitions(game_fuzz PRIVATE VEL_DEFAULT_ASSETS="${CMAKE_BINARY_DIR}/assets")
target_compile_options(game_fuzz PRIVATE ${VEL_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
target_link_libraries(game_fuzz PUBLIC eng_fuzz)

set(VEL_FUZZ_TARGETS PlistFuzz PngFuzz StoreFuzz ParticleFuzz FontFuzz ScenarioFuzz)
foreach(name IN LISTS VEL_FUZZ_TARGETS)
  add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  target_compile_options(${name} PRIVATE ${VEL_FUZZ_FLAGS} ${VEL_FUZZ_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE eng_fuzz)
endforeach()
target_link_libraries(ScenarioFuzz PRIVATE game_fuzz)
# The font harness reaches past the label into the engine's font cache (engine/src/Font.h).
target_include_directories(FontFuzz PRIVATE ${CMAKE_SOURCE_DIR}/engine/src)

add_custom_target(fuzz_targets DEPENDS ${VEL_FUZZ_TARGETS})
