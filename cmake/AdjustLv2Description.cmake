# Adjusts the LV2 description (FILE) the framework generates for the plug-in.
file(READ "${FILE}" description)

# The framework writes the maker's mailbox even when none is set; hosts read the empty address as
# a file path, so without a public address the line is left out.
string(REGEX REPLACE "[ \t]*foaf:mbox <> ;\n" "" description "${description}")

# The plug-in's own entry points bring a URID map, the options and a bound on the block length
# when the host has none, so a host need not provide them.
set(required "\tlv2:requiredFeature\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n")
string(FIND "${description}" "${required}" position)
if(position EQUAL -1)
    message(FATAL_ERROR "${FILE} does not list the features the plug-in supplies itself as required")
endif()
string(REPLACE "${required}"
    "\tlv2:optionalFeature\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n"
    description "${description}")

file(WRITE "${FILE}" "${description}")
