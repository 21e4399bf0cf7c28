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
