#!/usr/bin/env bash
# The README's test command, then the same suite with warnings as errors.
set -euo pipefail

cmake -S . -B build && cmake --build build -j"$(nproc)" && ctest --test-dir build --output-on-failure

cmake -S . -B build-werror -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-werror -j"$(nproc)"
ctest --test-dir build-werror --output-on-failure
