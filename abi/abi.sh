#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ABI gate for libcamellia.
#
#   abi/abi.sh check    build the library and compare it with abi/libcamellia.abi
#   abi/abi.sh update   build the library and rewrite abi/libcamellia.abi
#
# The baseline is the abidw record of the exported interface: the ELF symbols,
# the SONAME and, from the debug info, the types of every exported function
# and table. It is made from a build of its own with fixed flags so that it
# depends on the interface only: -g carries the types, the file-prefix map and
# the abidw options below keep build paths, source locations and the order
# of type ids out of it. CAMELLIA_ABI_BUILD_DIR overrides the build directory
# (default: build-abi in the source tree).
#
# check fails on every change abidiff reports except added functions and
# tables: abidiff marks only removals as incompatible, yet a changed
# parameter or table type breaks callers just as surely.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
baseline=$root/abi/libcamellia.abi
build=${CAMELLIA_ABI_BUILD_DIR:-$root/build-abi}

mode=${1:-}
if [[ $mode != check && $mode != update ]]; then
  echo "usage: $0 check|update" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$root/=" \
  -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF \
  -DCAMELLIA_INSTALL=OFF --no-warn-unused-cli >/dev/null
cmake --build "$build" --target camellia >/dev/null
library=$(readlink -f "$build/libcamellia.so")

fresh=$build/libcamellia.abi
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-undefined-syms \
  --type-id-style hash --headers-dir "$root/include" \
  --out-file "$fresh" "$library"

if [[ $mode == update ]]; then
  cp "$fresh" "$baseline"
  echo "abi: baseline rewritten from ${library##*/}"
  exit 0
fi

status=0
abidiff --no-added-syms "$baseline" "$fresh" || status=$?
if ((status != 0)); then
  # abidiff's exit status: 1 error, 2 usage, 4 change, 8 incompatible change.
  if ((status & 3)); then
    echo "abi: abidiff failed (status $status)" >&2
  else
    echo "abi: the interface differs from abi/libcamellia.abi (status $status)." >&2
    echo "abi: if the change is intended, see \"ABI baseline\" in README.md." >&2
  fi
  exit 1
fi
if ! abidiff "$baseline" "$fresh" >/dev/null; then
  abidiff "$baseline" "$fresh" || true
  echo "abi: additions only; refresh the baseline with: abi/abi.sh update"
fi
echo "abi: ${library##*/} matches the baseline"
