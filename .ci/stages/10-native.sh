#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands (the RFC 3713 examples through camellia-tool, and
# the test suite), then the same suite with warnings as errors.
set -euo pipefail

cmake -S . -B build && cmake --build build -j"$(nproc)" && build/tools/camellia-tool
cmake -S . -B build && cmake --build build -j"$(nproc)" && ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-werror -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-werror -j"$(nproc)"
ctest --test-dir build-werror --output-on-failure
