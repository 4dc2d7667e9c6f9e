#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the library executes the same instructions whatever the secrets.

Runs trace_driver (every export that touches secrets, all three key lengths)
once per set of secrets, a, b (every bit of a complemented), c
(pseudo-random) and the edge values z (all zero), o (all ones), s (words
with zero high bytes) and k (one key bit), with the same buffers and
lengths, records the program
counter of every instruction executed, and requires the sequences within the
library to be identical: same count, same hash, and on a difference the first
place where they part is printed. A branch, a loop bound or a call that
depends on a key, a block, a half or a word shows as a difference.

What it cannot see: a difference that none of these sets triggers (a branch
on a value none of them holds); a conditional branch whose two ways lead to the same
next instruction (one with an empty body) leaves the same sequence either
way; memcheck and the static check of the compiled code see its condition.
Nor does it see addresses: that too is their part.

Two ways to record:

  ptrace TRACER... -- DRIVER...
      step_trace single-steps the driver on the real processor, whatever its
      instruction set (it covers paths that valgrind cannot execute, such as
      AVX-512 and AVX2 in 32-bit mode). Where ptrace is unavailable (an
      emulator, a container that forbids it) it times out or fails to attach
      and this check is SKIPPED (exit status 77) with the reason printed.
  qemu QEMU... -- DRIVER...
      qemu-user's own log of every instruction it executes (-singlestep -d
      exec,nochain), for a processor this machine only emulates.

DRIVER (and TRACER) may start with a launcher, such as a loader. Controls
that must hold, or the check fails as blind: every export was entered as
often as the driver called it, the outputs differ between the sets (the
secrets reached them), and with --control, where the driver also calls a
planted branch on a key bit in an object of its own, the runs must diverge,
first inside that object.

Usage: check_control_flow.py [--nm NM] [--library FILE] [--timeout SECONDS]
                             ptrace|qemu COMMAND... -- DRIVER...
"""
import argparse
import array
import bisect
import collections
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time

SKIP = 77
SETS = ("a", "b", "c", "z", "o", "s", "k")
CONTROL_SETS = ("a", "b")
LIBRARY = "camellia"
PLANTED = "planted"
QEMU_EXEC = re.compile(rb"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


class Failure(Exception):
    """A run that did not give a trace to compare."""


class Run:
    """One traced run: the driver's layout report and the normalised trace."""

    def __init__(self, label, stdout, pcs, seconds):
        self.label = label
        self.seconds = seconds
        self.objects, self.ranges, self.exports = {}, [], {}
        self.digest = self.buffers = None
        for line in stdout.splitlines():
            words = line.split()
            if words[:1] == ["object"]:
                self.objects[words[1]] = (int(words[2], 16), words[3])
            elif words[:1] == ["text"]:
                self.ranges.append((words[1], int(words[2], 16), int(words[3], 16)))
            elif words[:1] == ["export"]:
                self.exports[int(words[2], 16)] = (words[1], int(words[3]))
            elif words[:1] == ["digest"]:
                self.digest = words[1]
            elif words[:1] == ["buffers"]:
                self.buffers = words[1]
        if (set(self.objects) != {LIBRARY, PLANTED} or not self.exports or self.digest is None
                or self.buffers is None):
            raise Failure("%s: the driver did not report its layout:\n%s" % (label, stdout))
        bounds = sorted((self.objects[name][0] + lo, self.objects[name][0] + hi, name)
                        for name, lo, hi in self.ranges)
        starts = [lo for lo, _, _ in bounds]
        self.steps = []  # (object, offset) of each instruction inside a traced object
        self.outside = 0
        for pc in pcs:
            i = bisect.bisect_right(starts, pc) - 1
            if i >= 0 and pc < bounds[i][1]:
                name = bounds[i][2]
                self.steps.append((name, pc - self.objects[name][0]))
            else:
                self.outside += 1
        packed = "\n".join("%s+%x" % step for step in self.steps).encode()
        self.hash = hashlib.sha256(packed).hexdigest()[:16]

    def calls(self):
        """Each export's entries and the library steps until the next entry."""
        entries, steps, current = collections.Counter(), collections.Counter(), None
        for name, offset in self.steps:
            if name == LIBRARY and offset in self.exports:
                current = self.exports[offset][0]
                entries[current] += 1
            if name == LIBRARY:
                steps[current] += 1
        return entries, steps


class Symbols:
    """Function names of the library's symbol table, where nm can read it."""

    def __init__(self, nm, path):
        self.addresses, self.names = [], []
        if not nm:
            return
        listing = subprocess.run([nm, "-C", "--defined-only", path], capture_output=True, text=True)
        for line in sorted(listing.stdout.splitlines()):
            words = line.split(None, 2)
            if len(words) == 3 and words[1] in "tTwW":
                self.addresses.append(int(words[0], 16))
                self.names.append(words[2])

    def function(self, offset):
        """The name of the function at offset, without its return type,
        parameter list and anonymous namespace."""
        i = bisect.bisect_right(self.addresses, offset) - 1
        if i < 0:
            return "?"
        name = self.names[i].replace("(anonymous namespace)::", "")
        depth, cut = 0, len(name)
        for j in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[j], 0)
            if depth == 0 and name[j] == "(":
                cut = j
                break
        return name[:cut].split(" ")[-1]

    def name(self, offset):
        i = bisect.bisect_right(self.addresses, offset) - 1
        if i < 0:
            return "0x%x" % offset
        return "%s+0x%x (0x%x)" % (self.function(offset), offset - self.addresses[i], offset)


def trace_ptrace(tracer, driver, args, timeout, workdir):
    output = os.path.join(workdir, "pcs")
    cmd = tracer + ["--timeout", str(timeout), output, "--"] + driver + args
    start = time.monotonic()
    try:
        result = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout + 30)
    except subprocess.TimeoutExpired:
        print("SKIPPED: the tracer did not finish within %d s; ptrace does not work here" % timeout)
        sys.exit(SKIP)
    print(result.stderr, end="", flush=True)
    if result.returncode == SKIP:
        sys.exit(SKIP)
    if result.returncode != 0:
        raise Failure("%s exited with %d:\n%s" % (" ".join(cmd), result.returncode, result.stdout))
    with open(output, "rb") as f:
        pcs = array.array("Q", f.read())
    return result.stdout, pcs, time.monotonic() - start


def trace_qemu(qemu, driver, args, timeout, workdir):
    log = os.path.join(workdir, "exec.log")
    cmd = qemu + ["-singlestep", "-d", "exec,nochain", "-D", log] + driver + args
    start = time.monotonic()
    try:
        result = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish within %d s" % (" ".join(cmd), timeout))
    if result.returncode != 0:
        raise Failure("%s exited with %d:\n%s%s" % (" ".join(cmd), result.returncode,
                                                  result.stdout, result.stderr))
    pcs = []
    with open(log, "rb") as f:
        for line in f:
            match = QEMU_EXEC.match(line)
            if match:
                pcs.append(int(match.group(1), 16))
    return result.stdout, pcs, time.monotonic() - start


def first_difference(x, y):
    for i, (p, q) in enumerate(zip(x.steps, y.steps)):
        if p != q:
            return i
    return min(len(x.steps), len(y.steps))


def where(run, i, symbols):
    if i >= len(run.steps):
        return "(its trace ends)"
    name, offset = run.steps[i]
    return "%s %s" % (name, symbols.name(offset) if name == LIBRARY else "+0x%x" % offset)


def export_at(run, i):
    for name, offset in reversed(run.steps[:i + 1]):
        if name == LIBRARY and offset in run.exports:
            return run.exports[offset][0]
    return "(before the first export)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", help="nm, to name the library's functions in the report")
    parser.add_argument("--library", help="the library file the driver must have loaded")
    parser.add_argument("--timeout", type=int, default=300, help="seconds per traced run")
    parser.add_argument("mode", choices=("ptrace", "qemu"))
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if "--" not in args.command:
        parser.error("the driver follows --")
    split = args.command.index("--")
    tool, driver = args.command[:split], args.command[split + 1:]
    if not tool or not driver:
        parser.error("a tracer or qemu command, --, and the driver command")
    trace = trace_ptrace if args.mode == "ptrace" else trace_qemu

    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        def record(s, *extra):
            stdout, pcs, seconds = trace(tool, driver, [s, *extra], args.timeout, workdir)
            return Run(" ".join((s, *extra)), stdout, pcs, seconds)

        try:
            runs = [record(s) for s in SETS]
            controls = [record(s, "--control") for s in CONTROL_SETS]
        except Failure as error:
            print("FAILED: %s" % error)
            return 1

    loaded = runs[0].objects[LIBRARY][1]
    if args.library and not os.path.samefile(loaded, args.library):
        print("FAILED: the driver loaded %s, not %s" % (loaded, args.library))
        return 1
    symbols = Symbols(args.nm, loaded)
    print("Recorded with %s; every instruction inside the library (and the planted object):" % args.mode)
    for run in runs + controls:
        print("  set %-12s %8d steps in the library, %6d elsewhere, hash %s, %.2f s"
              % (run.label, sum(1 for n, _ in run.steps if n == LIBRARY), run.outside,
                 run.hash, run.seconds))

    reference = runs[0]
    entries, steps = reference.calls()
    print("Exports (set a): entries, steps in the library until the next export's entry")
    for offset, (name, calls) in sorted(reference.exports.items(), key=lambda e: e[1][0]):
        print("  %-18s %3d of %3d calls %8d steps" % (name, entries[name], calls, steps[name]))
        if entries[name] != calls:
            failures.append("%s was entered %d times, the driver called it %d times: the trace "
                            "does not see the library" % (name, entries[name], calls))
    if symbols.names:
        functions = collections.Counter(symbols.function(o) for n, o in reference.steps if n == LIBRARY)
        print("Functions by steps (set a): " + ", ".join(
            "%s %d" % item for item in functions.most_common(8)))

    buffers = {run.label: run.buffers for run in runs + controls}
    if len(set(buffers.values())) != 1:
        failures.append("the runs passed the library different buffers (%s)" % buffers)
    digests = {run.label: run.digest for run in runs}
    if len(set(digests.values())) != len(runs):
        failures.append("the outputs of two sets are equal (%s): the secrets did not reach them" % digests)

    for run in runs[1:]:
        if run.hash != reference.hash or len(run.steps) != len(reference.steps):
            i = first_difference(reference, run)
            failures.append("sets a and %s part at step %d of %d / %d, in %s: a %s, %s %s"
                            % (run.label, i, len(reference.steps), len(run.steps),
                               export_at(reference, i), where(reference, i, symbols),
                               run.label, where(run, i, symbols)))

    if controls[0].hash == controls[1].hash:
        failures.append("the planted branch on a key bit did not change the trace: the check is blind")
    else:
        i = first_difference(*controls)
        if i >= len(controls[0].steps) or controls[0].steps[i][0] != PLANTED:
            failures.append("the control runs part outside the planted object, at %s"
                            % where(controls[0], i, symbols))
        else:
            print("control: the planted branch was caught, the runs part at step %d (%s)"
                  % (i, where(controls[0], i, symbols)))

    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    print("OK: the exports executed the same %d instructions in the library for sets %s"
          % (sum(1 for n, _ in reference.steps if n == LIBRARY), ", ".join(SETS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
