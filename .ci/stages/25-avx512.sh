#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AVX-512 form. Natively where the processor has every feature it uses:
# the whole suite with the path pinned to avx512 (the native stage runs auto,
# which takes it there). Always: the whole suite on the emulated build (the
# same form from SIMDe's portable intrinsics, no AVX-512 instruction, which
# its EVEX check proves), natively and under valgrind's memcheck. The auto build's whole suite on a processor without
# AVX-512 (qemu's Haswell), where the run-time choice must leave AVX-512
# alone, is run by the CPU-model stage. The end of the log says which of
# native and emulated ran.
set -euo pipefail
jobs=$(nproc)
# What the build description does for a parent project, and the README's
# vendoring command (which builds auto), are the same for every path; the
# native stage tests them.
not_here='^(subproject\.build_settings|vendored\..*)$'

if [ "$(uname -m)" != x86_64 ]; then
  echo "skipped: the AVX-512 form is x86-64 only and this machine is $(uname -m)"
  exit 0
fi

# Linux lists a feature only where the operating system also saves its
# register state.
flags=$(grep -m1 '^flags' /proc/cpuinfo)
missing=()
for feature in avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2 gfni; do
  grep -qw "$feature" <<<"$flags" || missing+=("$feature")
done

if ((${#missing[@]} == 0)); then
  echo "--- native AVX-512: the whole suite, S-box path avx512"
  build=build-avx512-native
  cmake -S . -B "$build" -DCAMELLIA_SBOX_PATH=avx512 -DCAMELLIA_WARNINGS_AS_ERRORS=ON
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" -j"$jobs" --output-on-failure -E "$not_here"
  ctest --test-dir "$build" -R '^avx512\.evex_native$' --no-tests=error --output-on-failure
  native="ran (pinned avx512; auto in the native stage)"
else
  native="skipped: processor lacks ${missing[*]}"
  echo "--- native AVX-512 $native"
fi

echo "--- emulated AVX-512 (SIMDe): the whole suite, and no EVEX instruction in the library"
build=build-avx512-emulated
cmake -S . -B $build -DCAMELLIA_SBOX_PATH=avx512 -DCAMELLIA_AVX512_EMULATION=ON -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build $build -j"$jobs"
ctest --test-dir $build -j"$jobs" --output-on-failure -E "$not_here"
ctest --test-dir $build -R '^avx512\.evex_none$' --no-tests=error --output-on-failure
emulated="ran"

# The emulated form under valgrind's memcheck, every test program: no lane
# of SIMDe's portable code may compute with an indeterminate value (the
# suite reaches valgrind as the memcheck stage's builds do).
echo "--- emulated AVX-512 (SIMDe) under valgrind memcheck: the whole suite"
build=build-avx512-emulated-memcheck
cmake -S . -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMELLIA_SBOX_PATH=avx512 -DCAMELLIA_AVX512_EMULATION=ON \
  -DCAMELLIA_EXPECT_VALGRIND=ON "-DCMAKE_CROSSCOMPILING_EMULATOR=valgrind;--error-exitcode=1;--track-origins=yes;--leak-check=full;-q"
cmake --build $build -j"$jobs"
ctest --test-dir $build -j"$jobs" --output-on-failure -E "$not_here"
emulated="ran, and memcheck-clean"

echo "AVX-512 native: $native"
echo "AVX-512 emulated: $emulated"
