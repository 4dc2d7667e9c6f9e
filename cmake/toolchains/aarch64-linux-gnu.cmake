# SPDX-License-Identifier: MIT
# 64-bit ARM Linux (AArch64) with Debian's cross compiler; every test runs
# under qemu user-mode emulation with the target's sysroot.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CAMELLIA_TARGET_TRIPLE aarch64-linux-gnu)
set(CAMELLIA_TARGET_BYTE_ORDER LITTLE_ENDIAN)
set(CAMELLIA_TARGET_POINTER_BITS 64)
set(CAMELLIA_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)
