#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every S-box path side by side in one run. The benchmark links the library
# as a client does, so each path is a library of its own: this builds one
# optimised build per path (build-bench-PATH, or build-bench-PATH-SUFFIX with
# CAMELLIA_BENCH_SUFFIX set, e.g. to keep a clang build apart), runs the
# benchmark on each, pinned to one core, and prints the figures with each
# path's time relative to the first (the table path by default).
#
# Usage: bench/compare-paths.sh [PATH[@COMMIT]...]
#   PATH: table, ssse3, avx2, avx512, neon or auto; default: table and every vector
#   path of this machine's processor, then auto. PATH@COMMIT builds that path
#   from another commit (a detached git worktree in build-bench-src-COMMIT),
#   to time a change against the code before it in the same run, e.g.
#   bench/compare-paths.sh table@HEAD~3 table avx512@HEAD~3 avx512. CC and CXX choose the
#   compiler as usual; CAMELLIA_BENCH_CPU the core (default: the last
#   online core, which exists on any machine); CAMELLIA_BENCH_REPETITIONS the
#   runs of each path (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($#)); then
  paths=("$@")
else
  case $(uname -m) in
    x86_64 | i?86)
      paths=(table)
      grep -qw ssse3 /proc/cpuinfo && paths+=(ssse3)
      grep -qw avx2 /proc/cpuinfo && paths+=(avx2)
      if [ "$(uname -m)" = x86_64 ] &&
         grep -w avx512f /proc/cpuinfo | grep -w avx512bw | grep -w avx512vl | grep -w avx512vbmi |
           grep -w avx512_vbmi2 | grep -qw gfni; then
        paths+=(avx512)
      fi
      paths+=(auto) ;;
    aarch64) paths=(table neon) ;;
    *) paths=(table) ;;
  esac
fi
cpu=${CAMELLIA_BENCH_CPU:-$(grep -o '[0-9]*$' /sys/devices/system/cpu/online)}
rounds=${CAMELLIA_BENCH_REPETITIONS:-5}
suffix=${CAMELLIA_BENCH_SUFFIX:+-$CAMELLIA_BENCH_SUFFIX}

# The name of PATH[@COMMIT] in file names and columns: PATH, or PATH-at-HASH.
name_of() {
  if [[ $1 == *@* ]]; then echo "${1%@*}-at-$(git rev-parse --short "${1#*@}")"; else echo "$1"; fi
}
build_of() { echo "build-bench-$(name_of "$1")$suffix"; }
for path in "${paths[@]}"; do
  build=$(build_of "$path")
  source=.
  if [[ $path == *@* ]]; then
    commit=${path#*@}
    source=build-bench-src-$(git rev-parse --short "$commit")
    [ -d "$source" ] || git worktree add --detach "$source" "$commit" >/dev/null
  fi
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCAMELLIA_SBOX_PATH="${path%@*}" \
        -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_TOOL=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target camellia-bench >/dev/null
  rm -f "$build"/round-*.json
done
# The paths take turns, one run each per round, so that a slow spell of the
# machine falls on all of them alike; each figure is the median of its runs.
for round in $(seq "$rounds"); do
  echo "round $round of $rounds on core $cpu: ${paths[*]}" >&2
  for path in "${paths[@]}"; do
    build=$(build_of "$path")
    taskset -c "$cpu" "$build/bench/camellia-bench" --benchmark_out_format=json \
        --benchmark_out="$build/round-$round.json" >/dev/null
  done
done
results=()
for path in "${paths[@]}"; do
  build=$(build_of "$path")
  python3 - "$build/$(name_of "$path").json" "$build"/round-*.json <<'MERGE'
import json, sys
merged = {"benchmarks": []}
for name in sys.argv[2:]:
    with open(name, encoding="utf-8") as f:
        merged["benchmarks"] += json.load(f)["benchmarks"]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(merged, f)
MERGE
  results+=("$build/$(name_of "$path").json")
done
python3 bench/summary.py "${results[@]}"
