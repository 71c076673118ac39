# Runs LoadHook.java on the game's library and checks what the process printed: the load hook's
# one debug line under the tag "main" on stderr, and the Java side's verdict on stdout.
#   cmake -DJAVA=... -DLIBRARY_DIR=... -DCLASSES=... [-DPRELOAD=libasan.so] -P run-load-hook.cmake
set(command ${JAVA} -Djava.library.path=${LIBRARY_DIR} -cp ${CLASSES}/loadhook LoadHook
            ${CLASSES}/loadhook-app)
if(PRELOAD)
  set(command ${CMAKE_COMMAND} -E env LD_PRELOAD=${PRELOAD} ${command})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "LoadHook exited with ${rc}")
endif()
if(NOT out MATCHES "LoadHook: ok")
  message(FATAL_ERROR "LoadHook did not report ok")
endif()
string(REGEX MATCHALL "D/main: [^\n]*" main_lines "${err}")
list(LENGTH main_lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one debug line under the tag main on stderr, found ${count}")
endif()
