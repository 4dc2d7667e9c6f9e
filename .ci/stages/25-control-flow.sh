#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The control-flow check (tests/ct/check_control_flow.py), single-stepped
# under ptrace on this machine's processor, for every S-box path it runs:
# auto and each x86 path pinned, on x86-64 with GCC and clang and on i686
# (run through its sysroot's loader). Single-stepping runs instructions that
# valgrind cannot (AVX-512, AVX2 in 32-bit mode), so this is the dynamic
# branch check of the paths it cannot execute. A pinned path whose
# instructions this processor lacks is built but not run, with a line saying
# why; auto runs in the native stage too, AArch64 (under qemu) and i686 auto
# in the cross stage.
set -euo pipefail
jobs=$(nproc)
test=constant_time.same_control_flow
llvm=$(sed -n 's/^clang-\([0-9][0-9]*\)$/\1/p' .ci/stages/25-control-flow.packages)

# Every path this tree knows, from its own list.
read -r -a paths <<<"$(sed -n 's/^set(CAMELLIA_SBOX_PATHS \(.*\))$/\1/p' CMakeLists.txt)"
[ "${#paths[@]}" -gt 0 ] || { echo "no CAMELLIA_SBOX_PATHS in CMakeLists.txt"; exit 1; }
# The processor flags, as the kernel reports them, that each x86 path's
# instructions need, and the paths that 32-bit mode does not have.
declare -A needs=([auto]="" [table]="" [ssse3]="ssse3" [avx2]="avx2"
                  [avx512]="avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2 gfni")
x86_64_only=" avx512 "
cpu_flags=" $(sed -n '/^flags/{s/^flags[[:space:]]*: //p;q}' /proc/cpuinfo) "
# Each configuration: its name, then its cmake arguments.
configurations=("gcc -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++"
                "clang -DCMAKE_C_COMPILER=clang-$llvm -DCMAKE_CXX_COMPILER=clang++-$llvm"
                "i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake")

ran=() skipped=()
for path in "${paths[@]}"; do
  if [[ ! -v needs[$path] ]]; then
    skipped+=("$path (not an x86 path)")
    continue
  fi
  missing=()
  for flag in ${needs[$path]}; do
    [[ $cpu_flags == *" $flag "* ]] || missing+=("$flag")
  done
  for configuration in "${configurations[@]}"; do
    read -r -a arguments <<<"$configuration"
    name=${arguments[0]}
    if [ "$name" = i686 ] && [[ $x86_64_only == *" $path "* ]]; then
      skipped+=("$path/$name (x86-64 only)")
      continue
    fi
    build=build-control-flow-$name-$path
    echo "--- $test: S-box path $path, $name"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCAMELLIA_SBOX_PATH="$path" \
          -DCAMELLIA_WARNINGS_AS_ERRORS=ON "${arguments[@]:1}"
    cmake --build "$build" -j"$jobs" --target camellia ct_trace_driver ct_step_trace
    if [ "${#missing[@]}" -gt 0 ]; then
      echo "SKIPPED: this processor lacks ${missing[*]}; the $path build is not run"
      skipped+=("$path/$name (no ${missing[*]})")
      continue
    fi
    ctest --test-dir "$build" -R "^${test//./\\.}\$" --no-tests=error --output-on-failure -V \
      | tee "$build/control-flow.log"
    if grep -q "\*\*\*Skipped" "$build/control-flow.log"; then
      skipped+=("$path/$name (ptrace unavailable)")
    else
      ran+=("$path/$name")
    fi
  done
done
# The tracer itself where ptrace fails: under qemu-user it must skip (77)
# and say why, and a program that never marks its stretch must not hang it.
tracer="build-control-flow-gcc-auto/tests/ct_step_trace"
# expect_tracer WHAT STATUS TEXT COMMAND...: COMMAND must exit with STATUS
# and print TEXT.
expect_tracer() {
  local what=$1 expected=$2 text=$3 status=0 out
  shift 3
  echo "--- step_trace $what"
  out=$(timeout 120 "$@" 2>&1) || status=$?
  echo "$out"
  if [ "$status" != "$expected" ] || [[ $out != *"$text"* ]]; then
    echo "step_trace $what: status $status, expected $expected and \"$text\""
    exit 1
  fi
}
expect_tracer "under qemu-x86_64, which has no ptrace: a visible skip" 77 "SKIPPED: ptrace is unavailable" \
  qemu-x86_64 "$tracer" --timeout 30 /dev/null -- /bin/true
expect_tracer "on a program that never marks its stretch: a failure at its timeout" 1 "timed out" \
  "$tracer" --timeout 2 /dev/null -- sleep 60

echo "::: $test ran on: ${ran[*]:-nothing}"
echo "::: $test skipped: ${skipped[*]:-nothing}"
