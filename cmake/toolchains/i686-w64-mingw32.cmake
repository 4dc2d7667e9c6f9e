# SPDX-License-Identifier: MIT
# 32-bit Windows DLL with mingw-w64; every test runs under Wine, which needs
# its 32-bit half for that (Debian: wine32:i386 beside wine64).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CAMELLIA_TARGET_TRIPLE i686-w64-mingw32)
set(CAMELLIA_TARGET_POINTER_BITS 32)
set(CAMELLIA_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
