# Runs every script of scripts/ (SCRIPTS) with --help from a copy of the folder, with a home
# folder of its own (WORK is a scratch folder): each must print what it does and exit 0, and
# nothing may be written, neither beside the copy nor in the home folder, as a script that took
# --help for work would install, build or make a Wine prefix.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/copy")
file(COPY "${SCRIPTS}" DESTINATION "${WORK}/copy")
file(GLOB_RECURSE before LIST_DIRECTORIES TRUE RELATIVE "${WORK}" "${WORK}/*")
file(GLOB scripts LIST_DIRECTORIES FALSE "${WORK}/copy/scripts/*")

foreach(script ${scripts})
    get_filename_component(name "${script}" NAME)
    foreach(option --help -h)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${WORK}/home" --unset=XDG_CACHE_HOME --unset=THORNWADE_WINEPREFIX
                                "${script}" ${option}
            RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "scripts/${name} ${option} exited with '${status}'\n${out}${err}")
        endif()
        if(NOT out MATCHES "^(scripts/${name}:\n[^\n]+|usage: ${name})")
            message(FATAL_ERROR "scripts/${name} ${option} printed no help:\n${out}${err}")
        endif()
    endforeach()
endforeach()

file(GLOB_RECURSE after LIST_DIRECTORIES TRUE RELATIVE "${WORK}" "${WORK}/*")
list(REMOVE_ITEM after ${before})
if(after)
    message(FATAL_ERROR "asking for help wrote: ${after}")
endif()
file(REMOVE_RECURSE "${WORK}")
