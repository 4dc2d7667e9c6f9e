# SPDX-License-Identifier: MIT
# 32-bit Windows DLL with mingw-w64. Builds everything; only the checks that
# run on the build machine (the export table) are run, there is no emulator.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CAMELLIA_TARGET_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
