# SPDX-License-Identifier: MIT
# 32-bit big-endian Linux (PowerPC) with Debian's cross compiler; every test
# runs under qemu user-mode emulation with the target's sysroot.
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/powerpc-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CAMELLIA_TARGET_TRIPLE powerpc-linux-gnu)
set(CAMELLIA_TARGET_BYTE_ORDER BIG_ENDIAN)
set(CAMELLIA_TARGET_POINTER_BITS 32)
set(CAMELLIA_QEMU qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)
