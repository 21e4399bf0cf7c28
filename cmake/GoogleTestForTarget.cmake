# The host's GoogleTest libraries are Linux x86-64 binaries: a cross build (Windows, 64-bit ARM)
# builds Debian's GoogleTest sources for its own target.
function(thornwade_add_googletest_for_target)
    set(googletest_source /usr/src/googletest)
    if(NOT EXISTS "${googletest_source}/CMakeLists.txt")
        message(FATAL_ERROR "GoogleTest's sources are missing: install Debian's googletest package")
    endif()

    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    # Defines the same GTest:: targets as the host's package.
    add_subdirectory("${googletest_source}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endfunction()
