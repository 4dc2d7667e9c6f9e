#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The run-time choice of S-box path on processors other than this one. The
# auto build's whole suite runs under qemu-user CPU models: x86-64 without
# SSSE3 (qemu64), with SSSE3 but no AVX (Nehalem), with AVX but not AVX2
# (SandyBridge), with AVX2 (Haswell), each less the features qemu cannot
# emulate, so that it prints no warning; and i686 with SSSE3 (Nehalem). In
# each run dispatch.path_matches_processor must report the path that the
# model calls for, here table, ssse3, ssse3, avx2 and ssse3 in turn: as the
# model's name says, which also proves that the programs ran under it. qemu has no AVX-512, so the Haswell run also shows
# that no AVX-512 instruction runs on a processor without it (the planted
# control dies of SIGILL there). Each run is compared with the native suite
# (.ci/check-cross-run.py): its path suites run on every path the build
# holds, and are skipped, naming the missing features, on exactly the paths
# the model lacks. Then each pinned path runs its dispatch tests
# under a model that has it, and every path must agree exactly with the
# table path: pseudo-random keys and blocks (path_probe --vectors) through
# every model, against a native table-pinned build. Last, a wrong CPUID bit
# planted in the choice must fail the dispatch test.
#
# Under qemu-user every test of the suite runs; none is exempt. The Python
# example runs its interpreter under qemu too (named by its real file: qemu
# cannot start a wrapper script). One test runs on the build machine rather
# than on the model, as the native suite starts it:
# readme.c_example_wipes_key_table, listed by file name so that no test
# launcher runs it (it reads a dead stack frame on purpose).
set -euo pipefail
# The planted paths die of SIGILL on purpose; qemu would write a core file
# for each.
ulimit -c 0
jobs=$(nproc)
# Big enough to keep every passing test's whole output for the check.
output_size=65536
vectors=${CAMELLIA_CROSS_CHECK_VECTORS:-3000}
haswell=Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-rtm,-invpcid
i686_cpu=Nehalem,-syscall,-lm

# The native suite, as the list of tests a run must contain (the README's
# build, which the native stage has made already).
native=build
cmake -S . -B $native
cmake --build $native -j"$jobs"

reference="build-cpu-reference"
cmake -S . -B $reference -DCAMELLIA_SBOX_PATH=table -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build $reference -j"$jobs" --target path_probe
[ "$("$reference/tests/path_probe")" = table ]
"$reference/tests/path_probe" --vectors "$vectors" >"$reference/vectors.txt"

timings=()
# timed NAME COMMAND...: runs the command and keeps its duration for the summary.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  timings+=("$name: $((SECONDS - start)) s")
}

# The path dispatch.path_matches_processor reported in a run.
reported_path() {
  python3 - "$1" <<'PY'
import re, sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("name") == "dispatch.path_matches_processor":
        m = re.search(r"^S-box path (\w+), as expected", case.findtext("system-out") or "", re.M)
        print(m.group(1) if m else "")
PY
}

# The emulator a build runs its programs under, one word a line, as its
# dispatch test was given it.
build_emulator() {
  ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    if test["name"] == "dispatch.path_matches_processor":
        for arg in test["command"]:
            if arg.startswith("-DEMULATOR="):
                print("\n".join(arg[len("-DEMULATOR="):].split("|")))'
}

# model_run BUILD RUN PATH CMAKE_ARGUMENTS... -- CHECK_ARGUMENTS...
# Configures and builds the whole suite in BUILD, runs it (each program
# under the emulator the arguments set), compares the run with the native
# suite (CHECK_ARGUMENTS name the S-box paths the build holds and the ones
# the model lacks, whose path suites must be skipped saying so), requires
# the dispatch test to have reported PATH, and compares
# path_probe --vectors under the same emulator with the table path's. RUN
# names the run's files in BUILD: the x86-64 models share one build,
# configured again for each model's emulator (which changes no compiled
# file).
model_run() {
  local build=$1 run=$2 path=$3
  shift 3
  local -a emulator=() configure=() checks=()
  while [ "$1" != -- ]; do configure+=("$1"); shift; done
  shift
  checks=("$@")
  cmake -S . -B "$build" -DCAMELLIA_WARNINGS_AS_ERRORS=ON "${configure[@]}"
  mapfile -t emulator < <(build_emulator "$build")
  [ "${#emulator[@]}" -gt 0 ] || { echo "$build: no emulator"; exit 1; }
  echo ":: $run, ${emulator[*]}: expecting the $path path"
  timed "$run: build" cmake --build "$build" -j"$jobs"
  timed "$run: the whole suite" ctest --test-dir "$build" -j"$jobs" --output-on-failure \
      --test-output-size-passed $output_size --output-junit "$PWD/$build/junit-$run.xml"
  python3 .ci/check-cross-run.py --native $native --cross "$build" --junit "$build/junit-$run.xml" \
      --require dispatch.path_matches_processor --require dispatch.planted_paths "${checks[@]}"
  local reported
  reported=$(reported_path "$build/junit-$run.xml")
  if [ "$reported" != "$path" ]; then
    echo "$run: dispatch.path_matches_processor reported '$reported', expected $path"
    exit 1
  fi
  timed "$run: $vectors vectors" "${emulator[@]}" "$build/tests/path_probe" --vectors "$vectors" \
      >"$build/vectors-$run.txt"
  if ! cmp -s "$reference/vectors.txt" "$build/vectors-$run.txt"; then
    echo "$run: the $path path differs from the table path:"
    diff "$reference/vectors.txt" "$build/vectors-$run.txt" | head -n 4
    exit 1
  fi
  echo "$run: $vectors vectors of the $path path equal the table path's"
}

# The tool's checks that build libraries of other configurations, preload a
# scanner, open pipes or load a library stripped of its record run in the
# native suite alone, as does the comparison
# of the CPUID words with /proc/cpuinfo (which describes the host here). The
# library as a subproject and the README's vendoring command test the build
# description and the README, which the native suite has run.
native_tool_checks='tool\.(other_libraries|no_key_left_at_exit|closed_pipe|speed_reader_gone|library_without_record)|CpuWords\.AgreeWithTheKernelsFlags'
# The x86-64 auto build holds every x86 path; each model lacks the paths
# above the one it calls for, and qemu has no AVX-512 at all.
x86_64_model() {
  local name=$1 cpu=$2 path=$3 lacking=$4
  model_run build-cpu-x86_64 "x86_64-$name" "$path" "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;$cpu" \
      "-DPython3_EXECUTABLE=$python" -- --exempt subproject.build_settings --exempt 'vendored\..*' --exempt "$native_tool_checks" \
      --paths table,ssse3,avx2,avx512 --lacking "$lacking"
}
python=$(python3 -c 'import sys; print(sys.executable)')
x86_64_model qemu64 qemu64 table ssse3,avx2,avx512
x86_64_model nehalem Nehalem ssse3 avx2,avx512
x86_64_model sandybridge SandyBridge,-x2apic,-tsc-deadline ssse3 avx2,avx512
x86_64_model haswell "$haswell" avx2 avx512

# i686 under qemu-i386, as the toolchain file runs it with CAMELLIA_QEMU. A
# cross build runs no Python (the ctypes example is the native suite's);
# the platform test shows the programs ran as 32-bit ones; the AVX-512 form
# and the footprint check are x86-64's. The i686 library holds the x86
# paths but AVX-512, and the model has no AVX2. What else i686 must show is
# the cross stage's to check.
model_run build-cpu-i686 i686-nehalem ssse3 \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake -DCAMELLIA_QEMU=qemu-i386 \
    "-DCAMELLIA_QEMU_CPU=$i686_cpu" -- \
    --exempt readme.python_example --exempt subproject.build_settings --exempt 'vendored\..*' --exempt "$native_tool_checks" \
    --exempt footprint.text_and_stack_frames --exempt 'avx512\..*' --paths table,ssse3,avx2 --lacking avx2 \
    --require Platform.RunsWithTheExpectedByteOrder --require Platform.RunsWithTheExpectedPointerWidth

# Each pinned path, under a model that has it: its dispatch tests (and the
# tool's report where the tool gives one).
for pin in "table qemu64" "ssse3 Nehalem" "avx2 $haswell"; do
  read -r path cpu <<<"$pin"
  build=build-cpu-pinned-$path
  echo ":: pinned $path under qemu-x86_64 -cpu $cpu"
  cmake -S . -B "$build" -DCAMELLIA_WARNINGS_AS_ERRORS=ON -DCAMELLIA_SBOX_PATH="$path" \
        -DCAMELLIA_BUILD_BENCH=OFF "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;$cpu"
  cmake --build "$build" -j"$jobs" --target path_probe camellia-tool
  ctest --test-dir "$build" -R '^dispatch\.' --output-on-failure --no-tests=error
  out=$(qemu-x86_64 -cpu "$cpu" "$build/tests/path_probe")
  [ "$out" = "$path" ] || { echo "$build: path_probe says $out"; exit 1; }
done

# The control of the whole arrangement: one wrong CPUID bit in the
# library's choice, planted in a copy of the tree, must fail
# dispatch.path_matches_processor under the model where it matters.
mutants=$(mktemp -d)
trap 'rm -rf "$mutants"' EXIT
for mutant in "bit_AVX2 bit_AVX512F $haswell avx2" "bit_SSSE3 bit_AVX Nehalem ssse3"; do
  read -r bit wrong cpu path <<<"$mutant"
  tree=$mutants/$bit
  mkdir -p "$tree"
  tar -c --exclude='./build*' --exclude=./.git . | tar -x -C "$tree"
  sed -i "s/\b$bit\b/$wrong/g" "$tree/src/choose_x86.h"
  if cmp -s src/choose_x86.h "$tree/src/choose_x86.h"; then
    echo "mutant $bit -> $wrong: src/choose_x86.h has no $bit to change"
    exit 1
  fi
  echo ":: mutant: the choice reads $wrong for $bit, under qemu-x86_64 -cpu $cpu"
  cmake -S "$tree" -B "$tree/build" -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;$cpu"
  cmake --build "$tree/build" -j"$jobs" --target path_probe
  if ctest --test-dir "$tree/build" -R '^dispatch\.path_matches_processor$' --output-on-failure \
       --no-tests=error >"$tree/ctest.log" 2>&1; then
    cat "$tree/ctest.log"
    echo "mutant $bit -> $wrong: dispatch.path_matches_processor passed; it must fail"
    exit 1
  fi
  if ! grep -q "this processor calls for $path" "$tree/ctest.log"; then
    cat "$tree/ctest.log"
    echo "mutant $bit -> $wrong: failed, but not by taking another path than $path"
    exit 1
  fi
  echo "mutant $bit -> $wrong: caught ($(grep -o "the library takes the [a-z0-9]* path" "$tree/ctest.log"), $path expected)"
done

printf '%s\n' "durations:" "${timings[@]/#/  }"
