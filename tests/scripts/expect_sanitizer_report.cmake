# Runs PROGRAM with KIND and passes only when a sanitizer reported (REPORT
# is in its error output) and the program ended with exactly STATUS, the
# exit status the sanitized build gives every report. The options come
# from the environment ctest sets for every test of the build.
execute_process(COMMAND ${PROGRAM} ${KIND} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
string(FIND "${err}" "${REPORT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no ${REPORT} report from '${PROGRAM} ${KIND}' (status ${status}):\n"
                      "${out}${err}")
endif()
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "'${PROGRAM} ${KIND}' reported but ended with status ${status}, not "
                      "${STATUS}: a test that expects a program to fail would pass on a report")
endif()
