#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The same suite under harsher settings: AddressSanitizer with
# UndefinedBehaviorSanitizer, valgrind memcheck, ThreadSanitizer; then
# bounded property fuzzing and the check that no branch depends on secrets.
# Every finding fails the stage.
set -euo pipefail
jobs=$(nproc)
fuzz_seconds=${CAMELLIA_FUZZ_SECONDS:-30}
# The compiler and its runtimes from one LLVM version, the one the packages
# file installs.
packages=.ci/stages/20-harden.packages
llvm=$(sed -n 's/^clang-\([0-9][0-9]*\)$/\1/p' "$packages")
for package in "clang-$llvm" "libclang-rt-$llvm-dev" "llvm-$llvm"; do
  grep -qx "$package" "$packages" || { echo "$packages: no $package (one LLVM version for all three)"; exit 1; }
done
clang=clang-$llvm
clangxx=clang++-$llvm
symbolizer=$(command -v "llvm-symbolizer-$llvm")
export ASAN_SYMBOLIZER_PATH=$symbolizer

# Every S-box path this machine runs: auto (the processor's choice), the
# table path, and each x86 vector path pinned.
paths=(auto table ssse3 avx2)

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for path in "${paths[@]}"; do
  echo "--- ASan + UBSan: the whole suite, S-box path $path"
  build=build-asan-$path
  cmake -S . -B $build -DCAMELLIA_SBOX_PATH=$path -DCAMELLIA_SANITIZE=address,undefined -DCAMELLIA_WARNINGS_AS_ERRORS=ON
  cmake --build $build -j"$jobs"
  # Left out: the export-table check, since ASan adds its own symbols
  # (__odr_asan.*) to the library (the shipped build is checked in the native
  # stage), and the Python example, run right below.
  ctest --test-dir $build -j"$jobs" --output-on-failure -E '^(exports\.elf|readme\.python_example)$'
done
# The interpreter loads the library only after it has started, so the
# sanitizer runtimes must be preloaded; its own leaks at exit are not ours.
out=$(LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
      ASAN_OPTIONS=detect_leaks=0 CAMELLIA_LIBRARY=build-asan-auto/libcamellia.so \
      python3 build-asan-auto/tests/readme_example.py)
[ "$out" = ok ] || { echo "README Python example under ASan printed: $out"; exit 1; }
echo "README Python example under ASan: ok"
unset ASAN_OPTIONS UBSAN_OPTIONS

# Unoptimised, a read of uninitialised memory stays in the binary as written;
# optimised, memcheck sees the code that ships, on every path.
memcheck() {
  local type=$1 path=$2 build=build-memcheck-$1-$2
  echo "--- valgrind memcheck ($type, S-box path $path): the whole suite, every test binary under memcheck"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="$type" -DCAMELLIA_SBOX_PATH="$path" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=valgrind;--error-exitcode=1;--track-origins=yes;--leak-check=full;-q"
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" -j"$jobs" --output-on-failure
}
memcheck Debug auto
for path in "${paths[@]}"; do
  memcheck RelWithDebInfo "$path"
done

echo "--- ThreadSanitizer: the whole suite, the concurrency test among it"
cmake -S . -B build-tsan -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCAMELLIA_SANITIZE=thread -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-tsan -j"$jobs"
# Without address-space randomisation TSan's fixed memory layout always fits.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure -E '^readme\.python_example$'

echo "--- libFuzzer property targets, ${fuzz_seconds} s each"
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCAMELLIA_BUILD_FUZZ=ON -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_BENCH=OFF \
  -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-fuzz -j"$jobs"
targets=(block round words)
pids=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds are only read.
  rm -rf "build-fuzz/run/$t" && mkdir -p "build-fuzz/run/$t"
  build-fuzz/fuzz/"$t"_fuzz -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/run/$t-" "build-fuzz/run/$t" "fuzz/corpus/$t" \
    >"build-fuzz/run/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -E '^Done [0-9]+ runs' "build-fuzz/run/$t.log")"
  else
    echo "$t: FAILED"; tail -n 60 "build-fuzz/run/$t.log"; failed=1
  fi
done
[ "$failed" = 0 ]

echo "--- No branch on secrets, and no address on the constant-time paths (valgrind): library as shipped, GCC and clang"
for path in "${paths[@]}"; do
  CC=gcc CXX=g++ python3 tests/ct/check_constant_time.py "build-ct-gcc-$path" "$path"
  CC=$clang CXX=$clangxx python3 tests/ct/check_constant_time.py "build-ct-clang-$path" "$path"
done

# The disassembly check on the code each compiler makes of each x86 path
# (the native stage runs the whole suite on GCC's default build only); the
# sanitizer builds above are not checked, as their instrumentation is not
# what ships. Only the library and the planted controls are built.
echo "--- No secret address, branch or copy of SBOX on the stack (disassembly): GCC and clang, every x86 path"
for compiler in gcc:g++ "$clang:$clangxx"; do
  for path in auto ssse3 avx2; do
    build=build-static-${compiler%%:*}-$path
    cmake -S . -B "$build" -DCMAKE_C_COMPILER="${compiler%%:*}" -DCMAKE_CXX_COMPILER="${compiler#*:}" \
      -DCAMELLIA_SBOX_PATH=$path -DCAMELLIA_WARNINGS_AS_ERRORS=ON
    cmake --build "$build" -j"$jobs" --target camellia planted_controls
    ctest --test-dir "$build" -R '^constant_time\.disassembly$' --output-on-failure --no-tests=error
  done
done
