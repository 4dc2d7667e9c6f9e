# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with Debian's cross compiler. An x86-64 machine runs i686
# programs itself, so every test runs natively through the sysroot's own
# loader and libraries. The system's loader cache is ignored: it may list
# i386 libraries of the machine's own that do not belong to this sysroot.
# With CAMELLIA_QEMU=qemu-i386 (and CAMELLIA_QEMU_CPU) the tests run under
# qemu instead, on another processor model than this one: the sysroot's
# loader, and LD_LIBRARY_PATH set for the program so that it finds the
# sysroot's libraries before any the loader cache lists (qemu's -L falls
# back to the machine's own cache and its i386 libraries).
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CAMELLIA_TARGET_TRIPLE i686-linux-gnu)
set(CAMELLIA_TARGET_BYTE_ORDER LITTLE_ENDIAN)
set(CAMELLIA_TARGET_POINTER_BITS 32)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)

if(CAMELLIA_QEMU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${CAMELLIA_SYSROOT}/lib)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMELLIA_SYSROOT}/lib/ld-linux.so.2 --inhibit-cache
      --library-path ${CAMELLIA_SYSROOT}/lib)
endif()
