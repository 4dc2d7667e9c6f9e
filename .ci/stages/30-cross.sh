#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite on the other hosts the library claims: AArch64,
# s390x (64-bit big-endian) and PowerPC (32-bit big-endian) under qemu, i686
# Linux natively through its sysroot's loader, and the Windows DLL, x86-64
# and i686, under Wine. Each run is compared with the native suite, so that
# a test that silently did not run on the other host fails the stage.
set -euo pipefail
jobs=$(nproc)
# Big enough to keep every passing test's whole output for the check.
output_size=65536

# The native suite, as the list of tests a cross run must contain: the
# README's build, which the native stage has made already (a no-op then).
native=build
cmake -S . -B $native
cmake --build $native -j"$jobs"

# What a run must show beyond the native suite's tests: the platform test
# (byte order and pointer width as the toolchain states them) everywhere;
# no Python for any target, so the ctypes example runs in the native suite
# only; the library as a subproject of a native parent is configured by the
# native suite, which also runs the README's vendoring command, and the footprint check measures the native x86-64 build
# and the AArch64 ones (where it must run); the AVX-512 form exists on x86-64 Linux alone (its EVEX check
# reads ELF local names). The tool's checks that build libraries of other
# configurations, preload a scanner, open pipes or load a library stripped
# of its record run natively alone.
native_tool_checks='tool\.(other_libraries|no_key_left_at_exit|closed_pipe|speed_reader_gone|library_without_record)'
platform_checks=(--exempt readme.python_example --exempt subproject.build_settings --exempt 'vendored\..*'
                 --exempt footprint.text_and_stack_frames --exempt "$native_tool_checks"
                 --exempt 'avx512\..*'
                 --require Platform.RunsWithTheExpectedByteOrder
                 --require Platform.RunsWithTheExpectedPointerWidth)
# The control-flow check runs on every Linux host: under qemu from its log of
# executed instructions, on i686 single-stepped under ptrace.
linux_checks=("${platform_checks[@]}" --require exports.elf --require constant_time.same_control_flow)
# The disassembly check of the constant-time code runs where the build holds
# a vector path (AArch64 with NEON, i686 with SSSE3 and AVX2, both Windows
# DLLs, read through their own symbols); hosts with the table path alone
# have no such code.
constant_time_check=constant_time.disassembly
vector_checks=(--require $constant_time_check)
table_checks=(--exempt $constant_time_check)
# ELF-only: the dynamic symbol table check (exports.pe replaces it), the
# interposing host and the tool and README example with one library
# function replaced (a DLL's references are bound at link time), the S-box path checks (path_probe
# reads the library's ELF symbol table), the companion's program built
# without position independence (an ELF notion) and the key file that
# opens but cannot be read (/proc/self/mem).
windows_checks=("${platform_checks[@]}"
                --exempt exports.elf --exempt binding.interposing_host --exempt 'tool\.faulty_.*'
                --exempt readme.c_example_control_wrong_decrypt
                --exempt 'constant_time\.same_control_flow'
                --exempt 'dispatch\..*'
                --exempt inspect.report_no_pie --exempt tool.key_file.unreadable
                --require exports.pe
                --require WindowsDll.NamesResolveToWhatTheHeaderImports
                --require WindowsDll.EntryHookSucceedsForEveryReason)
# 32-bit x86 (i686 Linux and the i686 DLL): every function of the header
# called with the caller's stack off 16-byte alignment, and the trampoline's
# controls (the displacement is real; code that does not realign faults
# through it). Only 32-bit x86 builds have these tests, so the native suite
# cannot show them missing; the names come from the header, so that a new
# export without its case fails too.
stack_alignment_checks=(--require MisalignedStackTrampoline.MovesTheStackByTheStatedBytes
                        --require MisalignedStackTrampoline.CodeAssumingAnAlignedStackFaultsThroughIt)
for name in $(sed -n 's/^CAMELLIA_API void \([A-Za-z_]*\)(.*/\1/p' include/camellia.h); do
  stack_alignment_checks+=(--require "MisalignedStack.$name")
done
if (( ${#stack_alignment_checks[@]} < 6 )); then
  echo "30-cross: no function declarations found in include/camellia.h" >&2
  exit 1
fi

# What each x86 path needs of the processor, as the kernel names its
# features (it lists AVX only where the system saves the AVX state).
declare -A path_needs=([ssse3]="ssse3" [avx2]="avx avx2"
                       [avx512]="avx avx2 avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2 gfni")
cpu_flags=" $(sed -n '/^flags/{s/^flags[[:space:]]*: //p;q}' /proc/cpuinfo) "
# lacking_here PATHS: those of the comma-separated S-box paths that this
# processor lacks, comma-separated. The i686 loader and Wine run the x86
# programs on it directly; qemu's AArch64, s390x and PowerPC models have
# what NEON and the table path need.
lacking_here() {
  local path flag lacking=()
  for path in ${1//,/ }; do
    for flag in ${path_needs[$path]:-}; do
      if [[ $cpu_flags != *" $flag "* ]]; then
        lacking+=("$path")
        break
      fi
    done
  done
  (IFS=,; echo "${lacking[*]}")
}

# host_run TRIPLE SUFFIX KIND PATHS [cmake arguments...]
# Builds the whole suite with cmake/toolchains/TRIPLE.cmake, warnings as
# errors, in build-TRIPLE SUFFIX (SUFFIX tells apart several builds for one
# host, e.g. "-table"; it may be empty), runs it on that host (ctest, or
# .ci/wine-ctest for Windows) and compares the run with the native suite;
# KIND says what the library holds, a vector path or the table path alone:
# the constant-time check is required for the first and exempt for the
# second, on ELF hosts and DLLs alike. PATHS are the S-box paths the build
# holds, comma-separated: the path suites must run on each of them and on
# no other, skipped (saying so) on those this processor lacks.
host_run() {
  local triple=$1 build=build-$1$2 kind=$3 paths=$4
  shift 4
  local run=(ctest --test-dir) checks=("${linux_checks[@]}")
  # The planted-path control needs a run-time choice: x86 with auto only.
  if [[ $triple != i686-* && $triple != x86_64-* ]] || [[ " $* " == *" -DCAMELLIA_SBOX_PATH="* ]]; then
    checks+=(--exempt dispatch.planted_paths)
  fi
  if [[ $triple == *-mingw32 ]]; then
    run=(.ci/wine-ctest)
    checks=("${windows_checks[@]}")
  fi
  if [[ $kind == vector ]]; then
    checks+=("${vector_checks[@]}")
  else
    checks+=("${table_checks[@]}")
  fi
  if [[ $triple == i686-* ]]; then
    checks+=("${stack_alignment_checks[@]}")
  fi
  if [[ $triple == aarch64-* ]]; then
    checks+=(--require footprint.text_and_stack_frames)
  fi
  # The test of the CPUID choice and of the words it reads exists for x86
  # targets; the words' comparison with /proc/cpuinfo natively alone.
  checks+=(--exempt 'CpuWords\.AgreeWithTheKernelsFlags')
  if [[ $triple != i686-* && $triple != x86_64-* ]]; then
    checks+=(--exempt 'Table/CpuChoice\..*' --exempt 'CpuWords\..*')
  fi
  checks+=(--paths "$paths" --lacking "$(lacking_here "$paths")")
  echo ":: $triple${*:+ ($*)}, S-box paths $paths"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" \
        -DCAMELLIA_WARNINGS_AS_ERRORS=ON "$@"
  cmake --build "$build" -j"$jobs"
  "${run[@]}" "$build" -j"$jobs" --output-on-failure \
      --test-output-size-passed $output_size --output-junit "$PWD/$build/junit.xml"
  python3 .ci/check-cross-run.py --native $native \
          --cross "$build" --junit "$build/junit.xml" "${checks[@]}"
}

# AArch64: NEON (the default there, and the one path it holds) and the
# table path.
host_run aarch64-linux-gnu "" vector neon
host_run aarch64-linux-gnu -table table table -DCAMELLIA_SBOX_PATH=table
host_run s390x-linux-gnu "" table table
host_run powerpc-linux-gnu "" table table
# 32-bit x86 holds every x86 path but AVX-512, which is x86-64's.
host_run i686-linux-gnu "" vector table,ssse3,avx2
# Its MinSizeRel library: at -Os GCC keeps the CPUID helpers out of line and
# copies with string instructions, which the disassembly check must follow
# without a false finding, and through which it must still catch every
# planted control. The library and the controls alone, a matter of seconds.
echo ":: i686-linux-gnu MinSizeRel: the disassembly check"
cmake -S . -B build-i686-linux-gnu-minsizerel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DCAMELLIA_WARNINGS_AS_ERRORS=ON -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build build-i686-linux-gnu-minsizerel -j"$jobs" --target camellia planted_controls
ctest --test-dir build-i686-linux-gnu-minsizerel -R '^constant_time\.disassembly$' --no-tests=error --output-on-failure

# The DLLs with auto: the vector paths, chosen from CPUID under Wine.
host_run x86_64-w64-mingw32 "" vector table,ssse3,avx2,avx512
host_run i686-w64-mingw32 "" vector table,ssse3,avx2

# pinned_run TRIPLE PATH [CPU-FLAG]: the build with PATH pinned, where the
# processor has CPU-FLAG as the kernel reports it (Wine and the i686 loader
# run the programs on it directly); otherwise a line saying that it was
# skipped and why. The path suites of an auto build run on every path it
# holds, but the rest of its suite runs on the widest path the processor
# has; pinned, a path runs all of it, and is the library's only code: SSSE3
# is what every processor with SSSE3 but not AVX2 runs, and on 32-bit x86
# the one that needs its stack realigned (the MisalignedStack tests call
# through the library's own choice).
pinned_run() {
  local triple=$1 path=$2 flag=${3:-}
  if [[ -n $flag && " $(grep -m1 '^flags' /proc/cpuinfo) " != *" $flag "* ]]; then
    echo ":: $triple ($path pinned): SKIPPED, this processor has no $flag"
    return
  fi
  local kind=vector
  [[ $path == table ]] && kind=table
  host_run "$triple" "-$path" $kind "$path" -DCAMELLIA_SBOX_PATH="$path"
}
pinned_run i686-linux-gnu ssse3 ssse3
pinned_run x86_64-w64-mingw32 ssse3 ssse3
pinned_run i686-w64-mingw32 ssse3 ssse3
pinned_run i686-w64-mingw32 table
pinned_run i686-w64-mingw32 avx2 avx2
