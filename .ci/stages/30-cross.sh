#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite on the other hosts the library claims: s390x
# (big-endian) under qemu and 64-bit Windows under Wine; the 32-bit Windows
# DLL is built with every test program and its export table is checked.
# Each run is compared with the native suite, so that a test that silently
# did not run on the other host fails the stage.
set -euo pipefail
jobs=$(nproc)
toolchains=cmake/toolchains
# Big enough to keep every passing test's whole output for the check.
output_size=65536

# The native suite, as the list of tests a cross run must contain.
cmake -S . -B build-cross-native
cmake --build build-cross-native -j"$jobs"

check_run() {
  python3 .ci/check-cross-run.py --native build-cross-native "$@"
}

echo ":: s390x (big-endian) under qemu"
cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=$toolchains/s390x-linux-gnu.cmake \
      -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-s390x -j"$jobs"
ctest --test-dir build-s390x -j"$jobs" --output-on-failure \
      --test-output-size-passed $output_size --output-junit "$PWD/build-s390x/junit.xml"
# No Python for the target: the ctypes example runs in the native suite only.
check_run --cross build-s390x --junit build-s390x/junit.xml \
          --exempt readme.python_example \
          --require Platform.RunsWithTheExpectedByteOrder --require exports.elf

echo ":: Windows x86-64 under Wine"
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=$toolchains/x86_64-w64-mingw32.cmake \
      -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-win64 -j"$jobs"
.ci/wine-ctest build-win64 -j"$jobs" --output-on-failure \
      --test-output-size-passed $output_size --output-junit "$PWD/build-win64/junit.xml"
# ELF-only: the dynamic symbol table check (exports.pe replaces it), the
# interposing host and the tool with one library function replaced (a DLL's
# references are bound at link time); no Python for the target.
check_run --cross build-win64 --junit build-win64/junit.xml \
          --exempt readme.python_example --exempt exports.elf --exempt binding.interposing_host \
          --exempt 'tool\.faulty_.*' \
          --require Platform.RunsWithTheExpectedByteOrder --require exports.pe \
          --require WindowsDll.NamesResolveToWhatTheHeaderImports \
          --require WindowsDll.EntryHookSucceedsForEveryReason

echo ":: Windows i686: DLL, test programs and export table"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=$toolchains/i686-w64-mingw32.cmake \
      -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-win32 -j"$jobs"
ctest --test-dir build-win32 -R '^exports\.pe$' --output-on-failure --no-tests=error
