# SPDX-License-Identifier: MIT
# Shared part of the Linux cross toolchains (Debian's g++-TRIPLE packages).
# The including file sets CAMELLIA_TARGET_TRIPLE, CMAKE_SYSTEM_PROCESSOR,
# CAMELLIA_TARGET_BYTE_ORDER and CAMELLIA_TARGET_POINTER_BITS first; with
# CAMELLIA_QEMU set to a qemu-user program name, every test runs under it
# with the target's sysroot, on the CPU model CAMELLIA_QEMU_CPU if that is
# set (a qemu -cpu argument, e.g. "Nehalem,-syscall,-lm").
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CAMELLIA_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CAMELLIA_TARGET_TRIPLE}-g++)

set(CAMELLIA_SYSROOT /usr/${CAMELLIA_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${CAMELLIA_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CAMELLIA_QEMU)
  find_program(CAMELLIA_QEMU_PROGRAM ${CAMELLIA_QEMU} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMELLIA_QEMU_PROGRAM})
  if(CAMELLIA_QEMU_CPU)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${CAMELLIA_QEMU_CPU})
  endif()
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${CAMELLIA_SYSROOT})
endif()

# What the tests must observe at run time; a build that runs on the build
# machine instead of the emulator, or was compiled for another word size,
# fails the platform test.
set(CAMELLIA_EXPECTED_BYTE_ORDER ${CAMELLIA_TARGET_BYTE_ORDER} CACHE STRING "Byte order the test run must observe")
set(CAMELLIA_EXPECTED_POINTER_BITS ${CAMELLIA_TARGET_POINTER_BITS} CACHE STRING "Pointer width the test run must observe")
