# Runs the standalone program (PROGRAM) as a user would from a terminal without a window: --help
# and --version answer and exit, and without a display it says so in one line and exits with 1,
# never reaching the window system (which would crash, or open on another user's display).
function(run_standalone expected_status stdout_pattern stderr_pattern)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} "${PROGRAM}" ${arguments}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
    if(NOT status STREQUAL "${expected_status}")
        message(FATAL_ERROR "'${arguments}' (${ARGN}) exited with '${status}', not ${expected_status}\n${out}${err}")
    endif()
    if(NOT out MATCHES "${stdout_pattern}")
        message(FATAL_ERROR "'${arguments}' (${ARGN}) printed '${out}', expected /${stdout_pattern}/")
    endif()
    if(NOT err MATCHES "${stderr_pattern}")
        message(FATAL_ERROR "'${arguments}' (${ARGN}) reported '${err}', expected /${stderr_pattern}/")
    endif()
endfunction()

# Answers without a display at all.
set(arguments --version)
run_standalone(0 "^Thornwade Modulation 1\\.2\\.0\n$" "^$" --unset=DISPLAY)
set(arguments --help)
run_standalone(0 "^Usage: [^\n]+ \\[--help\\] \\[--version\\]\n.*--version" "^$" --unset=DISPLAY)

# No display, or one that cannot be opened: one line that names it.
set(arguments)
run_standalone(1 "^$" "^[^\n]*DISPLAY is not set\n$" --unset=DISPLAY)
run_standalone(1 "^$" "^[^\n]*DISPLAY is not set\n$" DISPLAY=)
run_standalone(1 "^$" "^[^\n]*cannot open the display \":4711\"[^\n]*\n$" DISPLAY=:4711)
