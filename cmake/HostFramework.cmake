# A cross build takes JUCE's CMake package from the host (it holds no binary but the native
# juceaide, which runs here): Debian's JUCE 7.0.5, or the one scripts/framework unpacks into the
# project's cache. Included by the toolchain files, after UserCache.cmake.

set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if(NOT JUCE_DIR)
    file(GLOB _thornwade_juce_dirs LIST_DIRECTORIES TRUE /usr/lib/*/cmake/JUCE-7.0.5 /usr/lib/cmake/JUCE-7.0.5
         "${THORNWADE_FRAMEWORK_CACHE}/usr/lib/*/cmake/JUCE-7.0.5")
    if(_thornwade_juce_dirs)
        list(GET _thornwade_juce_dirs 0 _thornwade_juce_dir)
        set(JUCE_DIR "${_thornwade_juce_dir}" CACHE PATH "Folder of JUCE's CMake package")
    endif()
endif()
