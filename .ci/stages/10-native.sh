#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands (the RFC 3713 examples through camellia-tool, and
# the test suite), then the same suite with warnings as errors, and the
# exports of a clang Debug library, and the disassembly check of a MinSizeRel
# one.
set -euo pipefail

cmake -S . -B build && cmake --build build -j"$(nproc)" && build/tools/camellia-tool
cmake -S . -B build && cmake --build build -j"$(nproc)" && ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-werror -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-werror -j"$(nproc)"
ctest --test-dir build-werror --output-on-failure

# A clang Debug library exports the sixteen names and nothing else (without
# the linker's version script it exported a weak inline of the C++ library).
cmake -S . -B build-clang-debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build build-clang-debug -j"$(nproc)" --target camellia
ctest --test-dir build-clang-debug -R '^exports\.elf$' --no-tests=error --output-on-failure

# A MinSizeRel library (GCC leaves more out of line at -Os) passes the
# disassembly check of its compiled code.
cmake -S . -B build-minsizerel -DCMAKE_BUILD_TYPE=MinSizeRel -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build build-minsizerel -j"$(nproc)" --target camellia planted_controls
ctest --test-dir build-minsizerel -R '^constant_time\.disassembly$' --no-tests=error --output-on-failure
