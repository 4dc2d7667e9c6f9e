#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands (the RFC 3713 examples through camellia-tool, and
# the test suite), then the same suite with warnings as errors, and the
# exports of a clang Debug library, and the disassembly check of a MinSizeRel
# one. Last, the control of the path suites: a fault planted in the block
# loops that every path but AVX-512 shares must fail them on each such path.
set -euo pipefail

cmake -S . -B build && cmake --build build -j"$(nproc)" && build/tools/camellia-tool
cmake -S . -B build && cmake --build build -j"$(nproc)" && ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-werror -DCAMELLIA_WARNINGS_AS_ERRORS=ON
cmake --build build-werror -j"$(nproc)"
ctest --test-dir build-werror --output-on-failure

# A clang Debug library exports the sixteen names and nothing else (without
# the linker's version script it exported a weak inline of the C++ library).
cmake -S . -B build-clang-debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build build-clang-debug -j"$(nproc)" --target camellia
ctest --test-dir build-clang-debug -R '^exports\.elf$' --no-tests=error --output-on-failure

# A MinSizeRel library (GCC leaves more out of line at -Os) passes the
# disassembly check of its compiled code.
cmake -S . -B build-minsizerel -DCMAKE_BUILD_TYPE=MinSizeRel -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build build-minsizerel -j"$(nproc)" --target camellia planted_controls
ctest --test-dir build-minsizerel -R '^constant_time\.disassembly$' --no-tests=error --output-on-failure

# The control: decryption's FL layers with their two subkeys exchanged, in
# the decryption loop the table, SSSE3, AVX2 and NEON paths share (the
# AVX-512 path has loops of its own), planted in a copy of the tree. The
# path suites must fail on each shared path this processor runs, the
# reference comparison saying which decryption differs and how, and pass on
# AVX-512. About ten seconds on two cores.
plant=$(mktemp -d)
trap 'rm -rf "$plant"' EXIT
tar -c --exclude='./build*' --exclude=./.git . | tar -x -C "$plant"
sed -i -e 's/fl(b\.left, group + 8 \* 1)/fl(b.left, group + 8 * 0)/' \
       -e 's/fl_inv(b\.right, group + 8 \* 0)/fl_inv(b.right, group + 8 * 1)/' "$plant/src/loops.h"
if [ "$(diff src/loops.h "$plant/src/loops.h" | grep -c '^>')" != 2 ]; then
  echo "plant: src/loops.h has no decryption FL layer to exchange the subkeys of"
  exit 1
fi
cmake -S "$plant" -B "$plant/build" -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
cmake --build "$plant/build" -j"$(nproc)" --target block_test reference_test
ctest --test-dir "$plant/build" -R '^[a-z0-9]+\.(Rfc3713|Block|Reference)\.' --output-junit "$plant/junit.xml" \
  --test-output-size-failed 65536 >"$plant/ctest.log" 2>&1 || true
python3 - "$plant/junit.xml" <<'PY'
import re, sys, xml.etree.ElementTree as ET
cases = {c.get("name"): c for c in ET.parse(sys.argv[1]).getroot().iter("testcase")}
paths = sorted({name.split(".", 1)[0] for name in cases})
errors, failed = [], []
for path in paths:
    reference = cases.get(f"{path}.Reference.EveryOperationGivesTheReferenceBytes")
    mine = [c for name, c in cases.items() if name.startswith(path + ".")]
    if reference is None:
        errors.append(f"{path}: no reference comparison among its path suites")
        continue
    if all(c.get("status") == "notrun" for c in mine):
        print(f"plant: {path}: skipped, the processor lacks it")
        continue
    broken = sorted(name for name, c in cases.items() if name.startswith(path + ".") and c.find("failure") is not None)
    if path == "avx512":
        if broken:
            errors.append(f"avx512 has loops of its own, yet failed: {' '.join(broken)}")
        continue
    out = reference.findtext("system-out") or ""
    said = re.search(rf"the {path} path: Camellia_Decrypt, key length 128: case \d+ of \d+ .* is the first to "
                     r"differ from the reference, in bytes", out)
    if reference.find("failure") is None or not said:
        errors.append(f"{path}: the reference comparison did not report the planted decryption fault")
    failed += broken
for error in errors:
    print("plant: " + error)
if errors or not failed:
    sys.exit(1)
print(f"plant: caught by {len(failed)} tests: {' '.join(failed)}")
PY
