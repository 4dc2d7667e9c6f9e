# SPDX-License-Identifier: MIT
# 64-bit Windows DLL with mingw-w64; every test runs under Wine.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
# A Wine prefix must exist before the tests run (wineboot --init).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CAMELLIA_TARGET_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

find_program(CAMELLIA_WINE NAMES wine64 wine HINTS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMELLIA_WINE})
