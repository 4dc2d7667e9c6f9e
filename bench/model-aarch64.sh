#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The NEON path against the table path on AArch64 server cores, modelled
# (no ARM hardware needed), and the same method's error on this machine.
#
#   1. Cross-builds the table and NEON libraries (GCC, Release) and
#      bench/model_driver.c, and runs bench/model.py: one call of each
#      operation traced under qemu-aarch64, then llvm-mca 22 for Neoverse N1,
#      V1, N2, V2, N3, V3 and AmpereOne (ampere1b). Every line is marked
#      "modelled": table and NEON cycles per call, and their ratio last.
#   2. Calibration, on an x86-64 build machine: the table and SSSE3 paths
#      of this machine, modelled alike (traced under qemu-x86_64 -cpu
#      Nehalem, llvm-mca with this processor's -mcpu as llvm names it), and
#      measured natively by camellia-bench in core cycles (CycleCalibration),
#      side by side: the difference is the model's error here.
#
# Needs: g++-aarch64-linux-gnu, qemu-user, llvm-22 (llvm-mca-22; the
# Neoverse models of older llvm-mca are a Cortex-A57's), and for step 2
# libbenchmark-dev. Not run by the tests.
#
# Usage: bench/model-aarch64.sh   (CAMELLIA_BENCH_CPU: the core for step 2)
set -euo pipefail
cd "$(dirname "$0")/.."
mca=${LLVM_MCA:-llvm-mca-22}
command -v "$mca" >/dev/null || { echo "$mca not found (Debian: llvm-22)" >&2; exit 1; }
work=build-model
mkdir -p "$work"

for path in table neon; do
  cmake -S . -B "$work/aarch64-$path" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
        -DCMAKE_BUILD_TYPE=Release -DCAMELLIA_SBOX_PATH=$path \
        -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$work/aarch64-$path" --target camellia >/dev/null
done
aarch64-linux-gnu-gcc -O2 -Iinclude bench/model_driver.c -L"$work/aarch64-table" -lcamellia -ldl \
    -o "$work/model_driver-aarch64"
echo "AArch64, modelled (llvm-mca: $("$mca" --version | grep -o 'LLVM version [0-9.]*'); GCC $(aarch64-linux-gnu-gcc -dumpversion)):"
python3 bench/model.py --target aarch64 --objdump aarch64-linux-gnu-objdump \
    --qemu "qemu-aarch64 -L /usr/aarch64-linux-gnu" --driver "$work/model_driver-aarch64" --mca "$mca" \
    --cpus neoverse-n1,neoverse-v1,neoverse-n2,neoverse-v2,neoverse-n3,neoverse-v3,ampere1b \
    table="$work/aarch64-table" neon="$work/aarch64-neon"

if [ "$(uname -m)" != x86_64 ] || ! grep -qw ssse3 /proc/cpuinfo; then
  echo "calibration skipped: it models and measures x86-64 with SSSE3, and this machine is not one"
  exit 0
fi
host=$(llc-22 --version 2>/dev/null | sed -n 's/^ *Host CPU: //p')
if [ -z "$host" ] || [ "$host" = generic ]; then
  echo "calibration skipped: llvm does not know this processor (Host CPU: ${host:-none})"
  exit 0
fi
for path in table ssse3; do
  cmake -S . -B "$work/x86-$path" -DCMAKE_BUILD_TYPE=Release -DCAMELLIA_SBOX_PATH=$path \
        -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_TOOL=OFF >/dev/null
  cmake --build "$work/x86-$path" --target camellia camellia-bench >/dev/null
done
gcc -O2 -Iinclude bench/model_driver.c -L"$work/x86-table" -lcamellia -ldl -o "$work/model_driver-x86"
echo
echo "Calibration on this machine ($(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | xargs), llvm: $host):"
python3 bench/model.py --target x86_64 --objdump objdump --qemu "qemu-x86_64 -cpu Nehalem" \
    --driver "$work/model_driver-x86" --mca "$mca" --cpus "$host" \
    table="$work/x86-table" ssse3="$work/x86-ssse3"
cpu=${CAMELLIA_BENCH_CPU:-$(grep -o '[0-9]*$' /sys/devices/system/cpu/online)}
filter='^(Encrypt/(latency|throughput)/(128|256)|Ekeygen/(128|256)|CycleCalibration)$'
for path in table ssse3; do
  taskset -c "$cpu" "$work/x86-$path/bench/camellia-bench" --benchmark_filter="$filter" \
      --benchmark_repetitions=5 --benchmark_out_format=json --benchmark_out="$work/x86-$path.json" >/dev/null 2>&1
done
python3 - "$host" "$work/x86-table.json" "$work/x86-ssse3.json" <<'MEASURED'
import json, statistics, sys
names = [("encrypt latency 128", "Encrypt/latency/128"), ("encrypt throughput 128", "Encrypt/throughput/128"),
         ("encrypt latency 256", "Encrypt/latency/256"), ("encrypt throughput 256", "Encrypt/throughput/256"),
         ("key setup 128", "Ekeygen/128"), ("key setup 256", "Ekeygen/256")]
cycles = []
for path in sys.argv[2:]:
    runs = {}
    for record in json.load(open(path))["benchmarks"]:
        if record.get("run_type", "iteration") == "iteration":
            runs.setdefault(record["run_name"], []).append(record["per_call"])
    per_cycle = statistics.median(runs["CycleCalibration"])
    cycles.append({name: statistics.median(runs[bench]) / per_cycle for name, bench in names})
for name, _ in names:
    table, ssse3 = cycles[0][name], cycles[1][name]
    print("measured  %-14s %-24s table %8.1f  ssse3 %8.1f  ssse3/table %.2f"
          % (sys.argv[1], name, table, ssse3, ssse3 / table))
MEASURED
