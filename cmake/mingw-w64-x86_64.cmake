# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model), on a Debian host.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The C and C++ runtimes are linked statically, so the plug-in imports only system DLLs. JUCE's
# CMake package is the host's own JUCE 7.0.5 (it holds no binaries but the native juceaide, which
# runs here).
# Static Windows builds of libpng and libjpeg-turbo are looked for in THORNWADE_MINGW_LIBS, where
# scripts/mingw-libraries puts them. Programs built for the target run under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(THORNWADE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${THORNWADE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${THORNWADE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${THORNWADE_MINGW_TRIPLET}-windres)

foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/UserCache.cmake")
thornwade_user_cache_folder(THORNWADE_MINGW_LIBS THORNWADE_MINGW_LIBS mingw-libs/${THORNWADE_MINGW_TRIPLET})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES THORNWADE_MINGW_LIBS)

set(CMAKE_FIND_ROOT_PATH /usr/${THORNWADE_MINGW_TRIPLET} "${THORNWADE_MINGW_LIBS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's package configuration lives on the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The host's JUCE 7.0.5, or the one scripts/framework unpacks into the project's cache.
if(NOT JUCE_DIR)
    file(GLOB _thornwade_juce_dirs LIST_DIRECTORIES TRUE /usr/lib/*/cmake/JUCE-7.0.5 /usr/lib/cmake/JUCE-7.0.5
         "${THORNWADE_FRAMEWORK_CACHE}/usr/lib/*/cmake/JUCE-7.0.5")
    if(_thornwade_juce_dirs)
        list(GET _thornwade_juce_dirs 0 _thornwade_juce_dir)
        set(JUCE_DIR "${_thornwade_juce_dir}" CACHE PATH "Folder of JUCE's CMake package")
    endif()
endif()

get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
