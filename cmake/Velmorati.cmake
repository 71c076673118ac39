# What every build of this project shares, whichever folder is its top: the language level, the
# warnings target, the sanitizer modes and the libraries found on the system. Included by the
# top-level CMakeLists.txt and by platform/android/CMakeLists.txt when that is the top (the NDK
# build), so that the folders below describe their libraries once for both.
include_guard(GLOBAL)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
get_filename_component(VEL_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
# Every program and library at the top of the build folder, whichever folder describes it
# (build/debug/velmorati, build/release/velmorati_monkey, build/fuzz/PngFuzz, ...).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

option(VEL_WERROR "Treat warnings as errors" ON)
# Instrumented builds of the same targets, one at a time (presets debug, tsan and fuzz).
option(VEL_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(VEL_TSAN "Build with ThreadSanitizer (the tsan preset: the race tests in tests/tsan)" OFF)
option(VEL_FUZZ "Build for libFuzzer with clang (the fuzz preset: the targets in fuzz/)" OFF)

add_library(vel_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports std::string copies at -O3 as overlapping memcpy (a known false positive).
  target_compile_options(vel_warnings INTERFACE -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor
                                                -Wno-restrict)
else()
  # clang (the fuzz build, the NDK, Emscripten) has no -Wshadow=local and warns of a derived
  # init(Sprite*) beside Node::init(), which g++ does not.
  target_compile_options(vel_warnings INTERFACE -Wall -Wextra -Wnon-virtual-dtor
                                                -Wno-overloaded-virtual)
endif()
if(VEL_WERROR)
  target_compile_options(vel_warnings INTERFACE -Werror)
endif()

if((VEL_SANITIZE AND VEL_TSAN) OR (VEL_TSAN AND VEL_FUZZ))
  message(FATAL_ERROR "VEL_TSAN cannot go with VEL_SANITIZE or VEL_FUZZ: use a build of its own")
endif()
if(VEL_SANITIZE OR VEL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=thread)
endif()
if(VEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEL_FUZZ needs clang (libFuzzer is clang's): use the fuzz preset")
  endif()
  # Coverage for the fuzzer in everything; the fuzz targets link libFuzzer's main themselves.
  add_compile_options(-fsanitize=fuzzer-no-link -g -O1)
endif()

# Per-test time limits catch a hang; they never judge speed. They are written for a quiet
# machine, and a slow or busy one raises them all at once (-DVEL_TIMEOUT_FACTOR=4).
set(VEL_TIMEOUT_FACTOR 1 CACHE STRING "Multiplier of every test's time limit")
foreach(seconds 60 120 300 600 900)
  math(EXPR VEL_T${seconds} "${seconds} * ${VEL_TIMEOUT_FACTOR}")
endforeach()

# vel_public_headers(TARGET FOLDER PREFIX): users of TARGET reach the headers of FOLDER as
# "PREFIX/Header.h", and through it no other folder's (a link under the build tree, so that each
# backend's headers come with its own library only).
function(vel_public_headers target folder prefix)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${prefix})
    file(CREATE_LINK ${folder} ${root}/${prefix} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vel_find_spng(): the PNG decoder, libspng, as the target vel::spng: compiled from its source
# folder when one is given (-DVEL_SPNG_SOURCE=<libspng 0.7>, the NDK build), otherwise the
# system's (Debian's libspng-dev, or the browser toolchain's own build of Debian's source).
function(vel_find_spng)
  if(TARGET vel::spng)
    return()
  endif()
  set(VEL_SPNG_SOURCE "" CACHE PATH "libspng source folder (the NDK build)")
  if(VEL_SPNG_SOURCE)
    add_library(vel_spng STATIC ${VEL_SPNG_SOURCE}/spng/spng.c)
    target_include_directories(vel_spng SYSTEM PUBLIC ${VEL_SPNG_SOURCE}/spng)
    target_compile_definitions(vel_spng PUBLIC SPNG_STATIC)
    target_link_libraries(vel_spng PRIVATE ZLIB::ZLIB)
    add_library(vel::spng ALIAS vel_spng)
    return()
  endif()
  find_path(SPNG_INCLUDE_DIR spng.h REQUIRED)
  find_library(SPNG_LIBRARY spng REQUIRED)
  add_library(vel::spng UNKNOWN IMPORTED GLOBAL)
  set_target_properties(vel::spng PROPERTIES IMPORTED_LOCATION ${SPNG_LIBRARY}
                                             INTERFACE_INCLUDE_DIRECTORIES ${SPNG_INCLUDE_DIR})
  set_property(TARGET vel::spng APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endfunction()
