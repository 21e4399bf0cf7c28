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
include("${CMAKE_CURRENT_LIST_DIR}/HostFramework.cmake")

get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
