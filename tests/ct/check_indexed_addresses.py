#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the compiled constant-time code for register-indexed addresses.

A constant-time path must not compute any memory address from the key or the
data. Its compiled code may still hold addresses from a base register and a
constant offset (the buffers, the key table's slots, SBOX's rows); what it
must not hold is an address with an index register (x86 "disp(base,index,
scale)", AArch64 "[xN, xM]"), which is what a lookup indexed by a byte
compiles to.

Usage: check_indexed_addresses.py OBJDUMP LIBRARY CONTROL_OBJECT

Disassembles LIBRARY and checks every function of a vector path (Ssse3Path,
Avx2Path, NeonPath): each must have no register-indexed operand, and there
must be at least one whole path (its six entry points). Two controls make
sure the check can see what it looks for: CONTROL_OBJECT, compiled by the
same compiler, holds a planted byte-indexed lookup that must be caught, and
so must the table path's functions if the library holds them.
"""
import re
import subprocess
import sys

VECTOR_PATHS = ("Ssse3Path", "Avx2Path", "Avx512Path", "NeonPath")
TABLE_PATH = "TablePath"
ENTRY_POINTS = 6
CONTROL_FUNCTION = "planted_lookup"

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
# x86 (AT&T syntax): "(%base,%index" or "(,%index". AArch64: "[xN, xM" or
# "[xN, wM" (an optional shift or extension follows).
INDEXED = re.compile(r"\((%\w+)?,%\w+|\[(x\d+|sp), [xw]\d+")
PADDING = re.compile(r"\bnop[wl]?\b|%[er]iz\b")


def functions(objdump, path):
    """Maps each function's name to its instruction lines."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                          capture_output=True, text=True).stdout
    result, current = {}, None
    for line in text.splitlines():
        match = FUNCTION.match(line)
        if match:
            current = result.setdefault(match.group(1), [])
        elif current is not None and line.strip():
            current.append(line.strip())
    return result


def indexed(lines):
    # Padding instructions (x86 "nopw 0x0(%rax,%rax,1)", and on 32-bit x86
    # "lea 0x0(%esi,%eiz,1),%esi", whose index is the zero pseudo-register)
    # name an operand that is never accessed.
    return [line for line in lines if INDEXED.search(line) and not PADDING.search(line)]


def main(objdump, library, control):
    failures = []
    vector = {}
    table = {}
    for name, lines in functions(objdump, library).items():
        path = next((p for p in VECTOR_PATHS if p in name), None)
        if path:
            vector.setdefault(path, []).append(name)
            for line in indexed(lines):
                failures.append("%s: register-indexed address: %s" % (name, line))
        elif TABLE_PATH in name:
            table[name] = len(indexed(lines))

    for path, names in sorted(vector.items()):
        print("%s: %d function(s) checked" % (path, len(names)))
    if not any(len(names) >= ENTRY_POINTS for names in vector.values()):
        failures.append("no vector path with all %d entry points in %s: nothing was checked"
                        % (ENTRY_POINTS, library))

    planted = functions(objdump, control).get(CONTROL_FUNCTION)
    if not planted or not indexed(planted):
        failures.append("the planted lookup in %s was not caught: the check is blind" % control)
    else:
        print("control: the planted lookup was caught")
    if table:
        caught = sum(1 for count in table.values() if count)
        print("control: %d of %d table-path function(s) caught" % (caught, len(table)))
        if caught < ENTRY_POINTS:
            failures.append("the table path's lookups were not all caught: the check is blind")

    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    print("OK: no register-indexed address in the constant-time code")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
