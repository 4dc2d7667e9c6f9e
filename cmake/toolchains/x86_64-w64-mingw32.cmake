# SPDX-License-Identifier: MIT
# 64-bit Windows DLL with mingw-w64; every test runs under Wine (wine64).
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CAMELLIA_TARGET_TRIPLE x86_64-w64-mingw32)
set(CAMELLIA_TARGET_POINTER_BITS 64)
set(CAMELLIA_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
