# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with Debian's cross compiler. An x86-64 machine runs i686
# programs itself, so every test runs natively through the sysroot's own
# loader and libraries. The system's loader cache is ignored: it may list
# i386 libraries of the machine's own that do not belong to this sysroot.
# With CAMELLIA_QEMU=qemu-i386 (and CAMELLIA_QEMU_CPU) the same loader runs
# under qemu, to run the tests on another processor model than this one.
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CAMELLIA_TARGET_TRIPLE i686-linux-gnu)
set(CAMELLIA_TARGET_BYTE_ORDER LITTLE_ENDIAN)
set(CAMELLIA_TARGET_POINTER_BITS 32)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)

set(camellia_i686_loader ${CAMELLIA_SYSROOT}/lib/ld-linux.so.2 --inhibit-cache
    --library-path ${CAMELLIA_SYSROOT}/lib)
if(CAMELLIA_QEMU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR ${camellia_i686_loader})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${camellia_i686_loader})
endif()
