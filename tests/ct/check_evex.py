#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts EVEX-encoded (AVX-512) instructions in compiled x86-64 code.

Usage: check_evex.py OBJDUMP MODE LIBRARY CONTROL_OBJECT

MODE "none": the library must hold no EVEX instruction anywhere (the build
whose AVX-512 form is compiled from portable intrinsics, to run on any
processor). MODE "native": every entry point of the AVX-512 path must hold
EVEX instructions (the real form; this is the check's own control on the
library). Either way the library must hold the six entry points of
Avx512Path, or nothing was checked, and the planted AVX-512 instruction in
CONTROL_OBJECT must be found, or the check is blind.

An instruction is EVEX-encoded when its first byte after any legacy prefix
is 0x62, which in 64-bit mode is nothing else.
"""
import re
import subprocess
import sys

PATH = "Avx512Path"
ENTRY_POINTS = 6
CONTROL_FUNCTION = "planted_evex"
EVEX = 0x62
LEGACY_PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s+((?:[0-9a-f]{2} )+)")


def evex_per_function(objdump, path):
    """Maps each function's name to (instructions, EVEX instruction lines)."""
    # GNU objdump splits long instructions over lines unless told a width;
    # LLVM's keeps each on one line and knows no such option.
    version = subprocess.run([objdump, "--version"], check=True, capture_output=True, text=True).stdout
    width = [] if "LLVM" in version else ["--insn-width=16"]
    text = subprocess.run([objdump, "-d", "-C"] + width + [path], check=True,
                          capture_output=True, text=True).stdout
    result, current = {}, None
    for line in text.splitlines():
        match = FUNCTION.match(line)
        if match:
            current = result.setdefault(match.group(1), [0, []])
            continue
        match = INSTRUCTION.match(line)
        if current is None or not match:
            continue
        code = [int(b, 16) for b in match.group(1).split()]
        current[0] += 1
        first = next((b for b in code if b not in LEGACY_PREFIXES), None)
        if first == EVEX:
            current[1].append(line.strip())
    return result


def main(objdump, mode, library, control):
    failures = []
    functions = evex_per_function(objdump, library)
    entry_points = {name: found for name, found in functions.items() if PATH in name}
    if len(entry_points) < ENTRY_POINTS:
        failures.append("%d function(s) of %s in %s, expected %d: nothing was checked"
                        % (len(entry_points), PATH, library, ENTRY_POINTS))
    if mode == "none":
        total = sum(len(found[1]) for found in functions.values())
        for name, (_, lines) in sorted(functions.items()):
            for line in lines[:3]:
                failures.append("%s: EVEX instruction: %s" % (name, line))
        print("%d instruction(s) in %d function(s), %d EVEX" %
              (sum(found[0] for found in functions.values()), len(functions), total))
    elif mode == "native":
        for name, (count, lines) in sorted(entry_points.items()):
            print("%s: %d of %d instruction(s) EVEX" % (name, len(lines), count))
            if not lines:
                failures.append("%s holds no EVEX instruction" % name)
    else:
        failures.append("unknown mode %r" % mode)

    planted = functions_in(objdump, control)
    if not planted:
        failures.append("the planted AVX-512 instruction in %s was not found: the check is blind" % control)
    else:
        print("control: the planted AVX-512 instruction was found")

    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


def functions_in(objdump, control):
    found = evex_per_function(objdump, control).get(CONTROL_FUNCTION)
    return found and found[1]


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
