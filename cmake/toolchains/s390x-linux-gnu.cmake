# SPDX-License-Identifier: MIT
# Big-endian Linux (s390x) with Debian's cross compiler; every test runs under
# qemu user-mode emulation with the target's sysroot.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CAMELLIA_TARGET_TRIPLE s390x-linux-gnu)
set(CAMELLIA_TARGET_BYTE_ORDER BIG_ENDIAN)
set(CAMELLIA_TARGET_POINTER_BITS 64)
set(CAMELLIA_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)
