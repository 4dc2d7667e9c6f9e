# SPDX-License-Identifier: MIT
# Big-endian Linux (s390x) with Debian's cross compiler; every test runs under
# qemu user-mode emulation with the target's sysroot.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CAMELLIA_TARGET_TRIPLE s390x-linux-gnu)
set(CMAKE_C_COMPILER ${CAMELLIA_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CAMELLIA_TARGET_TRIPLE}-g++)

set(CAMELLIA_SYSROOT /usr/${CAMELLIA_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${CAMELLIA_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CAMELLIA_QEMU qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMELLIA_QEMU} -L ${CAMELLIA_SYSROOT})

# The byte order the tests must observe at run time; a build that runs on
# the build machine instead of the emulator fails the platform test.
set(CAMELLIA_EXPECTED_BYTE_ORDER BIG_ENDIAN CACHE STRING "Byte order the test run must observe")
