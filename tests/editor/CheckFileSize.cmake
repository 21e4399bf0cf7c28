# Fails when FILE is larger than LIMIT bytes: the plug-in binary carries all faceplate artwork.
file(SIZE "${FILE}" size)
math(EXPR megabytes "${size} / 1048576")
if(size GREATER LIMIT)
    message(FATAL_ERROR "${FILE} is ${size} bytes (${megabytes} MB), more than ${LIMIT}")
endif()
message(STATUS "${FILE}: ${size} bytes (${megabytes} MB)")
