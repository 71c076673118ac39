# Fails when a C++ source of the project is not clang-format clean (the style is .clang-format).
#   cmake -DSOURCE=<repo> -DCLANG_FORMAT=<path> -P format-check.cmake
file(GLOB_RECURSE sources
  ${SOURCE}/engine/*.cpp ${SOURCE}/engine/*.h ${SOURCE}/Classes/*.cpp ${SOURCE}/Classes/*.h
  ${SOURCE}/platform/*.cpp ${SOURCE}/platform/*.h ${SOURCE}/tests/*.cpp ${SOURCE}/tests/*.h
  ${SOURCE}/bench/*.cpp ${SOURCE}/bench/*.h ${SOURCE}/tools/*.cpp ${SOURCE}/tools/*.h
  ${SOURCE}/fuzz/*.cpp ${SOURCE}/fuzz/*.h)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources}
                RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "not clang-format clean (run clang-format -i on these):\n${out}")
endif()
