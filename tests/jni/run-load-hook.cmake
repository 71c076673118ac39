# Runs LoadHook.java on the game's library and checks what the process printed: the load hook's
# one debug line under the tag "main" on stderr, SDL_main's start and end, the Java side's verdict
# on stdout; and the store file SDL_main and the host's writes left in the files folder (FILES,
# made empty first).
#   cmake -DJAVA=... -DLIBRARY_DIR=... -DCLASSES=... -DFILES=... [-DPRELOAD=libasan.so]
#         -P run-load-hook.cmake
file(REMOVE_RECURSE ${FILES})
file(MAKE_DIRECTORY ${FILES})
set(command ${CMAKE_COMMAND} -E env VEL_ANDROID_FILES_DIR=${FILES} ${JAVA}
            -Djava.library.path=${LIBRARY_DIR} -cp ${CLASSES}/loadhook LoadHook
            ${CLASSES}/loadhook-app)
if(PRELOAD)
  list(INSERT command 3 LD_PRELOAD=${PRELOAD})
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
foreach(line "D/android: SDL_main: running the application"
             "D/android: SDL_main: the application ended \\(0\\)")
  if(NOT err MATCHES "${line}")
    message(FATAL_ERROR "no line \"${line}\" on stderr")
  endif()
endforeach()
file(READ ${FILES}/store.json store)
if(NOT store MATCHES "\"AllowApplovin\": true" OR NOT store MATCHES "\"scaleRate\": 0.75")
  message(FATAL_ERROR "the store file in the files folder lacks the host's last writes:\n${store}")
endif()
