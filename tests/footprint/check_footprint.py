#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the library's code size and stack frames (x86-64 or AArch64, ELF).

Usage: check_footprint.py OBJDUMP LIBRARY CONTROL_OBJECT

The library's .text section (every path's code together) must be at most
TEXT_LIMIT bytes, and no function of it may take more than FRAME_LIMIT bytes
of stack: the vector paths keep their working values in registers, and a
large frame means vectors spilled to the stack.

A function's stack use is read from its code. x86-64: the return address,
8 bytes per push, every immediate subtracted from %rsp, the alignment of an
"and" applied to %rsp, and the 128-byte red zone where the function
addresses memory below %rsp. AArch64 (no red zone; the return address is in
x30 until a store saves it): every store that moves sp down by its
pre-index ("[sp, #-N]!") and every immediate subtracted from sp.
CONTROL_OBJECT, compiled by the same compiler, holds a
function with a frame of over a kilobyte; unless it is measured above the
limit, the reading is blind and the check fails.
"""
import re
import subprocess
import sys

TEXT_LIMIT = 64 * 1024
FRAME_LIMIT = 512
CONTROL_FUNCTION = "planted_frame"
RED_ZONE = 128

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
PUSH = re.compile(r"\bpush\s+%r\w+$")
SUB = re.compile(r"\bsub\s+\$0x([0-9a-f]+),%rsp$")
ALIGN = re.compile(r"\band\s+\$0xf+([0-9a-f]),%rsp$")
BELOW = re.compile(r"-0x[0-9a-f]+\(%rsp\)")
A64_PRE_INDEX = re.compile(r"\[sp, #-(\d+)\]!$")
A64_SUB = re.compile(r"\bsub\s+sp, sp, #(0x[0-9a-f]+|\d+)(?:, lsl #(\d+))?$")


def functions(objdump, path):
    """Maps each function's name to its instruction lines."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", path], check=True,
                          capture_output=True, text=True).stdout
    result, current = {}, None
    for line in text.splitlines():
        match = FUNCTION.match(line)
        if match:
            current = result.setdefault(match.group(1), [])
        elif current is not None and line.strip():
            current.append(line.strip())
    return result


def stack_use_aarch64(lines):
    use = 0
    for line in lines:
        match = A64_PRE_INDEX.search(line)
        if match:
            use += int(match.group(1))
        match = A64_SUB.search(line)
        if match:
            use += int(match.group(1), 0) << int(match.group(2) or 0)
    return use


def stack_use_x86_64(lines):
    use = 8
    for line in lines:
        if PUSH.search(line):
            use += 8
        match = SUB.search(line)
        if match:
            use += int(match.group(1), 16)
        match = ALIGN.search(line)
        if match:
            use += 16 - int(match.group(1), 16)
    if any(BELOW.search(line) for line in lines):
        use += RED_ZONE
    return use


def text_size(objdump, path):
    headers = subprocess.run([objdump, "-h", path], check=True, capture_output=True,
                             text=True).stdout
    for line in headers.splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[1] == ".text":
            return int(fields[2], 16)
    return None


def architecture(objdump, path):
    header = subprocess.run([objdump, "-f", path], check=True, capture_output=True, text=True).stdout
    match = re.search(r"architecture: ([\w:-]+)", header)
    return match.group(1) if match else "unknown"


def main(objdump, library, control):
    failures = []
    arch = architecture(objdump, library)
    if arch == "aarch64":
        stack_use = stack_use_aarch64
    elif arch == "i386:x86-64":
        stack_use = stack_use_x86_64
    else:
        print("FAILED: %s is %s, whose stack frames this check cannot read" % (library, arch))
        return 1
    print("%s, %s" % (library, arch))
    size = text_size(objdump, library)
    if size is None:
        failures.append("%s has no .text section" % library)
    else:
        print(".text: %d bytes (limit %d)" % (size, TEXT_LIMIT))
        if size > TEXT_LIMIT:
            failures.append(".text is %d bytes, over the limit of %d" % (size, TEXT_LIMIT))

    frames = sorted(((stack_use(lines), name) for name, lines in functions(objdump, library).items()
                     if lines), reverse=True)
    if not frames:
        failures.append("no function found in %s: nothing was checked" % library)
    print("%d function(s); the largest stack uses:" % len(frames))
    for use, name in frames[:5]:
        print("  %5d  %s" % (use, name))
    for use, name in frames:
        if use > FRAME_LIMIT:
            failures.append("%s uses %d bytes of stack, over the limit of %d" % (name, use, FRAME_LIMIT))

    planted = functions(objdump, control).get(CONTROL_FUNCTION)
    planted_use = stack_use(planted) if planted else 0
    if planted_use <= FRAME_LIMIT:
        failures.append("the planted frame in %s measured %d bytes, not above %d: the check is blind"
                        % (control, planted_use, FRAME_LIMIT))
    else:
        print("control: the planted frame measured %d bytes, above the limit" % planted_use)

    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    print("OK: .text and every stack frame within their limits")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
