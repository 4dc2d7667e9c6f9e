#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""camellia-tool speed whose reader goes away after the first figure line:
each figure's line reaches the reader as soon as it is measured, and the
first write that fails stops the tool, with exit status 1 and one line on
stderr, instead of measuring every figure first.

That the tool stopped is shown by time alone, against a full run of speed
measured here: one that went on measuring would take as long as that, one
that stopped at the next line takes a fraction of it. Only durations
measured in this run are compared, never one with a fixed figure.

Usage: speed_reader_gone.py TOOL
"""
import re
import subprocess
import sys
import time

tool = sys.argv[1]
problems = []

# Each form of speed, with the start of its first figure's line.
cases = (
    (["speed"], re.compile(r"128 +encrypt ")),
    (["--json", "speed"], re.compile(r'  \{"key_bits": 128, "operation": "encrypt", ')),
)
expected_stderr = "camellia-tool: cannot write to standard output: Broken pipe\n"

start = time.monotonic()
full = subprocess.run([tool, "speed"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
full_seconds = time.monotonic() - start
if full.returncode != 0 or full.stderr:
    problems.append(f"speed: exit status {full.returncode}, stderr {full.stderr!r}")

for args, first_figure in cases:
    shown = " ".join(args)
    start = time.monotonic()
    run = subprocess.Popen([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = []
    for line in run.stdout:
        lines.append(line)
        if first_figure.match(line):
            break
    run.stdout.close()
    try:
        status = run.wait(timeout=120)
    except subprocess.TimeoutExpired:
        run.kill()
        status = run.wait()
    seconds = time.monotonic() - start
    stderr = run.stderr.read()
    run.stderr.close()
    if not first_figure.match(lines[-1] if lines else ""):
        problems.append(f"{shown}: no figure line before the end of its output: {''.join(lines)!r}")
    if status != 1 or stderr != expected_stderr:
        problems.append(f"{shown}, reader gone after the first figure: exit status {status}, stderr {stderr!r}; "
                        f"expected 1 and {expected_stderr!r}")
    if seconds >= full_seconds / 2:
        problems.append(f"{shown}, reader gone after the first figure: it ran {seconds:.2f} s, a full run "
                        f"{full_seconds:.2f} s: it went on measuring")
    else:
        print(f"{shown}: stopped {seconds:.2f} s after its start, a full run takes {full_seconds:.2f} s")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
