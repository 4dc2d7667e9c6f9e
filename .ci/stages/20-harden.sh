#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The same suite under harsher settings: AddressSanitizer with
# UndefinedBehaviorSanitizer (through the project's option, and as users
# give them, in the compiler flags), valgrind memcheck, ThreadSanitizer; then
# bounded property fuzzing, the check that no branch and no address depends
# on secrets (x86-64 and i686, every export, with planted side channels that
# it must catch) and the disassembly check of GCC's and clang's code of
# every vector path. Every finding fails
# the stage; what did not run on this processor is listed, with the reason.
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

# Every S-box path is built: auto (the processor's choice), the table path,
# and each x86 vector path pinned. A pinned path runs only where this
# processor has its instructions, as the kernel reports them in
# /proc/cpuinfo (CI's machines differ from run to run; one without AVX2
# would die of SIGILL in the avx2 builds).
paths=(auto table ssse3 avx2)
if grep -q '^set(CAMELLIA_SBOX_PATHS .*avx512' CMakeLists.txt; then paths+=(avx512); fi
declare -A needs=([auto]="" [table]="" [ssse3]="ssse3" [avx2]="avx avx2"
                  [avx512]="avx avx2 avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2 gfni")
cpu_flags=" $(sed -n '/^flags/{s/^flags[[:space:]]*: //p;q}' /proc/cpuinfo) "
ran=()
skipped=()
# runs_here PATH: whether this processor has what PATH needs; if not, says
# what it lacks.
runs_here() {
  local flag lacking=()
  for flag in ${needs[$1]}; do
    [[ $cpu_flags == *" $flag "* ]] || lacking+=("$flag")
  done
  [ ${#lacking[@]} = 0 ] && return 0
  echo "SKIPPED running S-box path $1 here: this processor lacks ${lacking[*]} (built, not run)"
  return 1
}
# valgrind 3.19 decodes no AVX-512 instruction, and runs no avx2 path in
# 32-bit mode (the i686 library holds one): those go to the control-flow
# and static checks.
memcheck_paths=(table ssse3 avx2)
memcheck_paths_i686=(table ssse3)
not_under_valgrind() {
  echo "NOT UNDER VALGRIND: S-box path $1 ($2): valgrind cannot execute it; the control-flow and static checks cover it"
}

# How long each part takes, for the summary at the end.
timings=()
part_start=$SECONDS
part() {
  timings+=("$(printf '%5d s  %s' $((SECONDS - part_start)) "$1")")
  part_start=$SECONDS
}

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The auto build takes the sanitizers as distributions and users give them,
# in CMAKE_C_FLAGS and CMAKE_CXX_FLAGS; the pinned builds through
# CAMELLIA_SANITIZE. Either way configure must find both, and the suite
# report the tests that cannot run under them as skipped, naming them (the
# Python example among them: it runs right below, the runtimes preloaded).
asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
for path in "${paths[@]}"; do
  echo "--- ASan + UBSan: the whole suite, S-box path $path"
  build=build-asan-$path
  if [ "$path" = auto ]; then
    sanitizers=("-DCMAKE_C_FLAGS=$asan_flags" "-DCMAKE_CXX_FLAGS=$asan_flags")
  else
    sanitizers=(-DCAMELLIA_SANITIZE=address,undefined)
  fi
  cmake -S . -B $build -DCAMELLIA_SBOX_PATH=$path "${sanitizers[@]}" -DCAMELLIA_WARNINGS_AS_ERRORS=ON
  cmake --build $build -j"$jobs"
  runs_here "$path" || { skipped+=("ASan $path"); continue; }
  ctest --test-dir $build -j"$jobs" --output-on-failure
  grep -q '^SKIPPED under AddressSanitizer and UndefinedBehaviorSanitizer: ' $build/Testing/Temporary/LastTest.log ||
    { echo "$build: configure did not find both sanitizers (no test skipped under them)"; exit 1; }
  ran+=("ASan $path")
done
# The interpreter loads the library only after it has started, so the
# sanitizer runtimes must be preloaded; its own leaks at exit are not ours.
out=$(LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
      ASAN_OPTIONS=detect_leaks=0 CAMELLIA_LIBRARY=build-asan-auto/libcamellia.so \
      python3 build-asan-auto/tests/readme_example.py)
[ "$out" = ok ] || { echo "README Python example under ASan printed: $out"; exit 1; }
echo "README Python example under ASan: ok"
unset ASAN_OPTIONS UBSAN_OPTIONS
part "ASan + UBSan, every path"

# Unoptimised, a read of uninitialised memory stays in the binary as written;
# optimised, memcheck sees the code that ships, on every path.
# The suite reaches valgrind through CMAKE_CROSSCOMPILING_EMULATOR, which
# CMake applies to a native build only under the old side of its policy
# CMP0158; CAMELLIA_EXPECT_VALGRIND adds tests that fail unless they run
# under valgrind, and the line before ctest checks that they exist.
memcheck() {
  local type=$1 path=$2 build=build-memcheck-$1-$2
  echo "--- valgrind memcheck ($type, S-box path $path): the whole suite, every test binary under memcheck"
  # A path valgrind cannot execute is built by the sanitizer runs above.
  if [[ $path != auto && " ${memcheck_paths[*]} " != *" $path "* ]]; then
    not_under_valgrind "$path" x86-64
    skipped+=("memcheck suite $path")
    return
  fi
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="$type" -DCAMELLIA_SBOX_PATH="$path" -DCAMELLIA_EXPECT_VALGRIND=ON \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=valgrind;--error-exitcode=1;--track-origins=yes;--leak-check=full;-q"
  cmake --build "$build" -j"$jobs"
  runs_here "$path" || { skipped+=("memcheck suite $path"); return; }
  local probes
  probes=$(ctest --test-dir "$build" -N -R '^[Mm]emcheck\.')
  [[ $probes == *"Total Tests: 3"* ]] || { echo "$build: the tests that prove valgrind runs are missing"; exit 1; }
  ctest --test-dir "$build" -j"$jobs" --output-on-failure
  ran+=("memcheck suite $type $path")
}
# Under valgrind, auto takes the path of valgrind's emulated processor
# (AVX2); its path suites run on every path it holds, unoptimised, but
# AVX-512, which they skip, saying so: that processor has none. The pinned
# runs cover each path optimised, the whole suite on it.
memcheck Debug auto
for path in "${paths[@]}"; do
  [ "$path" = auto ] && continue
  memcheck RelWithDebInfo "$path"
done
part "valgrind memcheck, the whole suite, every path"

echo "--- ThreadSanitizer: the whole suite, the concurrency test among it"
cmake -S . -B build-tsan -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCAMELLIA_SANITIZE=thread -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-tsan -j"$jobs"
# Without address-space randomisation TSan's fixed memory layout always fits.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R ctest --test-dir build-tsan -j"$jobs" --output-on-failure
part "ThreadSanitizer"

echo "--- libFuzzer property targets, ${fuzz_seconds} s each"
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCAMELLIA_BUILD_FUZZ=ON -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_BENCH=OFF \
  -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-fuzz -j"$jobs"
targets=(block round words record)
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
part "libFuzzer, ${fuzz_seconds} s per target"

# Each path pinned, so that valgrind runs the path named, and auto, the build
# that ships, on the path it chooses from valgrind's own emulated processor
# (the check prints which).
echo "--- No branch on secrets, and no address on the constant-time paths (valgrind): library as shipped, every export"
# secret_check TARGET PATH COMPILER BUILD_DIR: check_constant_time.py, whose
# status 77 is a path this processor lacks (it prints why).
secret_check() {
  local status=0
  python3 tests/ct/check_constant_time.py "$4" "$2" --target "$1" || status=$?
  case $status in
    0) ran+=("secret use $1 $3 $2") ;;
    77) skipped+=("secret use $1 $3 $2") ;;
    *) exit 1 ;;
  esac
}
for path in "${paths[@]}"; do
  if [[ $path != auto && " ${memcheck_paths[*]} " != *" $path "* ]]; then
    not_under_valgrind "$path" x86-64
    skipped+=("secret use native $path")
    continue
  fi
  CC=gcc CXX=g++ secret_check native "$path" gcc "build-ct-gcc-$path"
  CC=$clang CXX=$clangxx secret_check native "$path" clang "build-ct-clang-$path"
done
# The i686 library, run as a 32-bit program through the i386 multiarch
# loader (libc6:i386, with the debug symbols valgrind needs in libc6-dbg:i386).
for path in table ssse3 avx2; do
  if [[ " ${memcheck_paths_i686[*]} " != *" $path "* ]]; then
    not_under_valgrind "$path" i686
    skipped+=("secret use i686 $path")
    continue
  fi
  secret_check i686 "$path" gcc "build-ct-i686-$path"
done
part "secret use (valgrind), every export, each path valgrind runs"

echo "--- Planted side channels: each must fail the check above (ssse3 path, GCC)"
if runs_here ssse3; then
  CC=gcc CXX=g++ python3 tests/ct/plant.py build-plants ssse3 --jobs "$jobs"
  ran+=("planted side channels, ssse3")
else
  skipped+=("planted side channels")
fi
part "planted side channels"

# The disassembly check on the code each compiler makes of each x86 path
# (the native stage runs the whole suite on GCC's default build only); the
# sanitizer builds above are not checked, as their instrumentation is not
# what ships. Only the library and the planted controls are built.
echo "--- No secret address, branch or copy of SBOX on the stack (disassembly): GCC and clang, every x86 path"
for compiler in gcc:g++ "$clang:$clangxx"; do
  for path in "${paths[@]}"; do
    [ "$path" = table ] && continue
    build=build-static-${compiler%%:*}-$path
    cmake -S . -B "$build" -DCMAKE_C_COMPILER="${compiler%%:*}" -DCMAKE_CXX_COMPILER="${compiler#*:}" \
      -DCAMELLIA_SBOX_PATH=$path -DCAMELLIA_WARNINGS_AS_ERRORS=ON
    cmake --build "$build" -j"$jobs" --target camellia planted_controls
    ctest --test-dir "$build" -R '^constant_time\.disassembly$' --output-on-failure --no-tests=error
    ran+=("disassembly check ${compiler%%:*} $path")
  done
done
part "static check, GCC's and clang's code of every x86 path"

echo "--- Ran: ${#ran[@]}"
printf '  %s\n' "${ran[@]}"
echo "--- Not run here (the reasons are above): ${#skipped[@]}"
printf '  %s\n' "${skipped[@]}"
echo "--- Time of each part"
printf '%s\n' "${timings[@]}"
