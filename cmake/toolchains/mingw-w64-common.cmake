# SPDX-License-Identifier: MIT
# Shared part of the Windows toolchains; the including file sets
# CAMELLIA_TARGET_TRIPLE, CMAKE_SYSTEM_PROCESSOR and
# CAMELLIA_TARGET_POINTER_BITS first. Every test runs under Wine, which the
# program CAMELLIA_WINE (found among CAMELLIA_WINE_NAMES) starts; a Wine
# prefix must exist before the tests run (wineboot --init).
set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers: the DLL and the test programs link libgcc and
# libstdc++ statically either way, so the threading model only has to match
# the runtime libraries that ship with this compiler flavour.
set(CMAKE_C_COMPILER ${CAMELLIA_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CAMELLIA_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CAMELLIA_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CAMELLIA_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their whole runtime (libgcc, libstdc++, winpthread), so
# Windows or Wine needs nothing from the cross sysroot beside camellia.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CAMELLIA_EXPECTED_BYTE_ORDER LITTLE_ENDIAN CACHE STRING "Byte order the test run must observe")
set(CAMELLIA_EXPECTED_POINTER_BITS ${CAMELLIA_TARGET_POINTER_BITS} CACHE STRING "Pointer width the test run must observe")

# Without address-space randomisation. Debian's Wine loader has no
# preloader to keep the fixed addresses a Windows process needs free before
# the C library starts, and with randomisation its heap lands anywhere in the
# gigabyte above the loader: now and then on the shared user data page at
# 0x7ffe0000, and the program exits at once with status 1 ("failed to map
# the shared user data", unseen under WINEDEBUG=-all). Without it the heap
# starts right after the loader, far below that page, every time.
find_program(CAMELLIA_WINE NAMES ${CAMELLIA_WINE_NAMES} HINTS /usr/lib/wine REQUIRED)
find_program(CAMELLIA_SETARCH setarch REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMELLIA_SETARCH} ${CMAKE_HOST_SYSTEM_PROCESSOR} -R ${CAMELLIA_WINE})
