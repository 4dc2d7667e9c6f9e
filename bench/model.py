#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Cycles per call of the library's paths on processors this machine does
not have, modelled: one call's executed instructions, traced under
qemu-user, fed to llvm-mca.

For each library (one S-box path pinned) and each operation (encryption,
latency and throughput, and key setup, for a key length), model_driver.c
calls the export once between two calls of a marker function of its own;
qemu-user (-singlestep -d exec,nochain) logs every instruction executed,
and the library's instructions between the markers, in the order executed,
become llvm-mca's input:

  - addresses and objdump's annotations are stripped, every branch target
    becomes one label, and a direct call becomes its two effects (the link
    register or return address set, a branch): llvm-mca charges a call a
    fixed 100 cycles, which would swamp the difference between paths;
  - throughput: the argument registers are set from constants at the top
    of each iteration, so that iterations overlap as independent calls do;
  - latency: the next iteration's input pointer depends on the last value
    the call stored, through an AND with zero and an ADD, standing in for
    store-to-load forwarding, so that each call waits for the one before.
  Loads and stores are taken not to alias (-noalias) in both: without it
  llvm-mca makes every load wait for every earlier store, which on x86 put
  the table path's modelled latency half again above the measured one.

llvm-mca runs 100 iterations; the figure is its total cycles over 100.
Every figure is a model, and says so; run the x86 calibration (--native) on
this machine to see the method's error against measured cycles.

Usage: model.py --target aarch64|x86_64 --objdump OBJDUMP --qemu QEMU...
                --driver DRIVER --mca MCA --cpus CPU,... LIBDIR=PATH...
PATH is the S-box path of the library in LIBDIR; the first is the reference
of the ratios (the table path).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

QEMU_EXEC = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")
ITERATIONS = 100
# The operations measured: (name, driver arguments).
OPERATIONS = [
    ("encrypt latency 128", "latency", ("encrypt", "128")),
    ("encrypt throughput 128", "throughput", ("encrypt", "128")),
    ("encrypt latency 256", "latency", ("encrypt", "256")),
    ("encrypt throughput 256", "throughput", ("encrypt", "256")),
    ("key setup 128", "throughput", ("ekeygen", "128")),
    ("key setup 256", "throughput", ("ekeygen", "256")),
]

A64_BRANCHES = ("b", "bl", "cbz", "cbnz", "tbz", "tbnz", "br", "blr", "ret")
X86_BRANCH = re.compile(r"^(j[a-z]+|call|jmp|loop\w*)$")


def disassembly(objdump, library):
    """Offset from the load address -> instruction text, from the file."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", library], check=True,
                          capture_output=True, text=True).stdout
    result = {}
    for line in text.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(.+)$", line)
        if m and not m.group(2).startswith("(bad)"):
            result[int(m.group(1), 16)] = m.group(2).strip()
    return result


def trace(qemu, driver, libdir, arguments):
    """The library's instructions executed between the driver's markers, at
    the addresses of the library's file."""
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "trace.log")
        env = dict(os.environ, LD_LIBRARY_PATH=libdir)
        out = subprocess.run(qemu + ["-singlestep", "-d", "exec,nochain", "-D", log, driver, *arguments],
                             check=True, capture_output=True, text=True, env=env).stdout
        m = re.search(r"base ([0-9a-f]+) start ([0-9a-f]+) end ([0-9a-f]+) mark ([0-9a-f]+)", out)
        if not m:
            sys.exit("model_driver printed no layout: " + out)
        base, start, end, mark = (int(g, 16) for g in m.groups())
        pcs, inside, marks = [], False, 0
        with open(log, errors="replace") as f:
            for line in f:
                e = QEMU_EXEC.match(line)
                if not e:
                    continue
                pc = int(e.group(1), 16)
                if pc == mark:
                    marks += 1
                    inside = marks == 1
                    continue
                if inside and start <= pc < end:
                    pcs.append(pc - base)
    if marks < 2 or not pcs:
        sys.exit("the trace of %s holds no marked call" % " ".join(arguments))
    return pcs


def a64_line(text):
    text = re.sub(r"\s*//.*$", "", text)
    text = re.sub(r"\s*<[^>]*>", "", text)
    words = text.split(None, 1)
    mnem = words[0]
    if mnem == "bl":
        return ["adr x30, .Lcall", "b .Lcall"]
    # A PC-relative address (adrp, adr, a literal load) becomes the label.
    if mnem in ("adrp", "adr") or (mnem.startswith("ldr") and len(words) > 1 and
                                    re.search(r",\s*[0-9a-f]+$", words[1])):
        return [re.sub(r",\s*[0-9a-f]+$", ", .Lcall", text)]
    if mnem.startswith("b.") or mnem in ("b", "cbz", "cbnz", "tbz", "tbnz"):
        operands = [o.strip() for o in words[1].split(",")] if len(words) > 1 else []
        operands[-1] = ".Lcall"
        return ["%s %s" % (mnem, ", ".join(operands))]
    return [text]


def x86_line(text):
    text = re.sub(r"\s*#.*$", "", text)
    text = re.sub(r"\s*<[^>]*>", "", text)
    words = text.split(None, 1)
    mnem = words[0]
    if mnem in ("call", "callq") and len(words) > 1 and not words[1].startswith("*"):
        return ["lea .Lcall(%rip), %r11", "push %r11", "jmp .Lcall"]
    if X86_BRANCH.match(mnem) and len(words) > 1 and not words[1].startswith("*"):
        return ["%s .Lcall" % mnem]
    if mnem in ("ret", "retq"):
        return ["pop %r11"]  # its stack effect; the return address is not followed
    return [text]


def last_store_register(lines, target):
    """The value register of the last store of the call (its output)."""
    for line in reversed(lines):
        if target == "aarch64":
            m = re.match(r"^(st[rpu]r?b?h?|stp|st1)\s+(\{?[qxwdsv]\d+)", line)
            if m:
                return m.group(2).lstrip("{")
        else:
            m = re.match(r"^(v?mov\w*)\s+(%\w+),\s*-?(0x)?[0-9a-f]*\(", line)
            if m:
                return m.group(2)
    return None


def program(target, lines, form, arguments):
    """llvm-mca input for one call in the given form."""
    op, bits = arguments
    body = [".Lcall:"]
    if target == "aarch64":
        # x0 key length, x1 input, x2 key table, x3 output (Camellia_Encrypt);
        # x0, x1, x2 for Camellia_Ekeygen.
        setup = ["mov x0, #%s" % bits, "mov x2, #8192", "mov x3, #12288"]
        if form == "throughput":
            setup.append("mov x1, #4096")
        body += setup + lines
        if form == "latency":
            reg = last_store_register(lines, target)
            if reg and reg[0] in "qdsv":
                body += ["fmov x9, d%s" % reg[1:]]
            elif reg:
                body += ["mov x9, x%s" % reg[1:]]
            body += ["and x9, x9, xzr", "add x1, x1, x9"]
    else:
        setup = ["mov $%s, %%edi" % bits, "mov $8192, %rdx", "mov $12288, %rcx"]
        if form == "throughput":
            setup.append("mov $4096, %rsi")
        body += setup + lines
        if form == "latency":
            reg = last_store_register(lines, target)
            if reg and reg.startswith("%xmm"):
                body += ["movq %s, %%r10" % reg]
            elif reg:
                body += ["mov %s, %%r10" % (reg if reg.startswith("%r") else "%%r%s" % reg[2:])]
            body += ["and $0, %r10", "add %r10, %rsi"]
    return "\n".join(body) + "\n"


def mca(tool, target, cpu, source):
    with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as f:
        f.write(source)
        name = f.name
    try:
        triple = "aarch64-linux-gnu" if target == "aarch64" else "x86_64-linux-gnu"
        cmd = [tool, "-mtriple=" + triple, "-mcpu=" + cpu, "-iterations=%d" % ITERATIONS,
               "-noalias", name]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(name)
    m = re.search(r"^Total Cycles:\s+(\d+)", out, re.M)
    return int(m.group(1)) / ITERATIONS


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--target", choices=("aarch64", "x86_64"), required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--qemu", required=True, help="the qemu-user command, words split by spaces")
    parser.add_argument("--driver", required=True)
    parser.add_argument("--mca", required=True)
    parser.add_argument("--cpus", required=True)
    parser.add_argument("libraries", nargs="+", help="PATH=LIBDIR")
    args = parser.parse_args()
    qemu = args.qemu.split()
    libraries = [item.split("=", 1) for item in args.libraries]
    code = {path: disassembly(args.objdump, os.path.join(libdir, "libcamellia.so")) for path, libdir in libraries}
    line = a64_line if args.target == "aarch64" else x86_line
    sources = {}
    for path, libdir in libraries:
        for name, form, arguments in OPERATIONS:
            pcs = trace(qemu, args.driver, libdir, list(arguments))
            lines = [out for pc in pcs for out in line(code[path][pc])]
            sources[(path, name)] = (program(args.target, lines, form, arguments), form, len(pcs))
    reference = libraries[0][0]
    others = [path for path, _ in libraries[1:]]
    for cpu in args.cpus.split(","):
        for name, form, _ in OPERATIONS:
            cycles = {path: mca(args.mca, args.target, cpu, sources[(path, name)][0])
                      for path, _ in libraries}
            figures = "  ".join("%s %8.1f" % (path, cycles[path]) for path, _ in libraries)
            ratios = "  ".join("%s/%s %.2f" % (p, reference, cycles[p] / cycles[reference]) for p in others)
            print("modelled  %-14s %-24s %s  %s" % (cpu, name, figures, ratios), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
