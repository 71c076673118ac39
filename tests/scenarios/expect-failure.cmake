# Runs the game binary on a scenario file that must fail, and checks the exit status and the
# message. The file's first two lines say what to expect:
#   # exit 1
#   # stderr FILE:5: expected scene LevelScreen, got scene StartScreen
# where FILE stands for the scenario's own path.
file(STRINGS ${FILE} header LIMIT_COUNT 2)
list(GET header 0 exit_line)
list(GET header 1 stderr_line)
string(REGEX REPLACE "^# exit " "" want_exit "${exit_line}")
string(REGEX REPLACE "^# stderr " "" want_stderr "${stderr_line}")
string(REPLACE "FILE" "${FILE}" want_stderr "${want_stderr}")
execute_process(COMMAND ${BIN} --headless --script ${FILE} --assets ${ASSETS}
                RESULT_VARIABLE got_exit ERROR_VARIABLE got_stderr OUTPUT_QUIET)
string(STRIP "${got_stderr}" got_stderr)
if(NOT got_exit STREQUAL want_exit)
  message(FATAL_ERROR "exit status ${got_exit}, wanted ${want_exit}; stderr: ${got_stderr}")
endif()
string(FIND "${got_stderr}" "${want_stderr}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "stderr was:\n${got_stderr}\nwanted it to contain:\n${want_stderr}")
endif()
