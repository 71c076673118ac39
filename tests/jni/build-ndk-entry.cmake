# Configures and builds platform/android/CMakeLists.txt for the desktop, warnings as errors, and
# checks that the library exports the load hook and the entry SDL's activity calls.
#   cmake -DSOURCE=... -DBINARY=... -DGENERATOR=... -DCXX=... -DC=... -P build-ndk-entry.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
                        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C}
                        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${SOURCE} failed")
endif()
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${BINARY}/libvelmorati.so
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
foreach(symbol JNI_OnLoad SDL_main)
  if(NOT rc EQUAL 0 OR NOT symbols MATCHES " T ${symbol}\n")
    message(FATAL_ERROR "libvelmorati.so does not export ${symbol}")
  endif()
endforeach()
