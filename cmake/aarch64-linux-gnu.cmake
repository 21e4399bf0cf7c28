# Cross-compiles the audio engine and its unit tests for 64-bit ARM Linux with Debian's cross
# compiler (g++-aarch64-linux-gnu), on a Debian host:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The plug-in itself is built for x86-64 only, so such a build holds the engine and its tests
# alone (cmake/EngineOnly.cmake). Programs built for the target run under qemu's user-mode
# emulation (Debian's qemu-user), with the cross compiler's libraries as their root.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(THORNWADE_AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${THORNWADE_AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${THORNWADE_AARCH64_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${THORNWADE_AARCH64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
include("${CMAKE_CURRENT_LIST_DIR}/UserCache.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/HostFramework.cmake")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${THORNWADE_AARCH64_TRIPLET})
