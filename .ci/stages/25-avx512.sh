#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AVX-512 form. Natively where the processor has every feature it uses:
# the whole suite with the path pinned to avx512 and with auto. Always: the
# whole suite on the emulated build (the same form from SIMDe's portable
# intrinsics, no AVX-512 instruction, which its EVEX check proves), and the
# auto build's whole suite on a processor without AVX-512 (qemu's Haswell),
# so that the run-time choice is seen to leave AVX-512 alone there. The end
# of the log says which of native and emulated ran.
set -euo pipefail
jobs=$(nproc)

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
  for path in avx512 auto; do
    echo "--- native AVX-512: the whole suite, S-box path $path"
    build=build-avx512-native-$path
    cmake -S . -B "$build" -DCAMELLIA_SBOX_PATH=$path -DCAMELLIA_WARNINGS_AS_ERRORS=ON
    cmake --build "$build" -j"$jobs"
    ctest --test-dir "$build" -j"$jobs" --output-on-failure
    ctest --test-dir "$build" -R '^avx512\.evex_native$' --no-tests=error --output-on-failure
  done
  native="ran (pinned avx512 and auto)"
else
  native="skipped: processor lacks ${missing[*]}"
  echo "--- native AVX-512 $native"
fi

echo "--- emulated AVX-512 (SIMDe): the whole suite, and no EVEX instruction in the library"
build=build-avx512-emulated
cmake -S . -B $build -DCAMELLIA_SBOX_PATH=avx512 -DCAMELLIA_AVX512_EMULATION=ON -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build $build -j"$jobs"
ctest --test-dir $build -j"$jobs" --output-on-failure
ctest --test-dir $build -R '^avx512\.evex_none$' --no-tests=error --output-on-failure
emulated="ran"

# qemu has no AVX-512; this CPU model spelling gives no warnings. The Python
# example is left out: it runs the machine's interpreter, natively in the
# other stages.
echo "--- auto on a processor without AVX-512 (qemu Haswell): the whole suite"
build=build-avx512-qemu-haswell
cmake -S . -B $build -DCAMELLIA_WARNINGS_AS_ERRORS=ON \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64;-cpu;Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-rtm,-invpcid"
cmake --build $build -j"$jobs"
ctest --test-dir $build -j"$jobs" --output-on-failure -E '^readme\.python_example$'

echo "AVX-512 native: $native"
echo "AVX-512 emulated: $emulated"
