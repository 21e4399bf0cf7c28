# Fails when the plug-in's generated LV2 description (FILE) holds an empty address: hosts read
# "<>" as the bundle's own path, an e-mail address among them.
file(READ "${FILE}" description)
string(FIND "${description}" "<>" empty)
if(NOT empty EQUAL -1)
    message(FATAL_ERROR "${FILE} holds an empty address: <>")
endif()
string(FIND "${description}" "doap:maintainer" maintainer)
if(maintainer EQUAL -1)
    message(FATAL_ERROR "${FILE} names no maintainer")
endif()

# The plug-in starts without a URID map, options or a bound on the block length from the host:
# the description must not require them, or hosts that check required features refuse it.
string(REGEX MATCHALL "lv2:requiredFeature[^;]*;" required "${description}")
foreach(feature urid:map opts:options bufs:boundedBlockLength)
    string(FIND "${required}" "${feature}" found)
    if(NOT found EQUAL -1)
        message(FATAL_ERROR "${FILE} requires ${feature}, which the plug-in brings itself")
    endif()
    string(REGEX MATCH "lv2:optionalFeature[^;]*${feature}" optional "${description}")
    if(NOT optional)
        message(FATAL_ERROR "${FILE} does not list ${feature} as an optional feature")
    endif()
endforeach()
