#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""camellia-tool writing into a pipe whose reader is gone: exit status 1 and
one line on stderr, not death by SIGPIPE; speed notices before it measures
(its first lines are written, and fail, first).

Usage: closed_pipe.py TOOL
"""
import os
import subprocess
import sys

tool = sys.argv[1]
problems = []
cases = (["examples"], ["speed"], ["--json", "speed"], ["--version"])
for args in cases:
    read_end, write_end = os.pipe()
    os.close(read_end)
    run = subprocess.run([tool] + args, stdout=write_end, stderr=subprocess.PIPE, text=True)
    os.close(write_end)
    expected = "camellia-tool: cannot write to standard output: Broken pipe\n"
    if run.returncode != 1 or run.stderr != expected:
        problems.append(f"{' '.join(args)}: exit status {run.returncode}, stderr {run.stderr!r}; "
                        f"expected 1 and {expected!r}")
for problem in problems:
    print(problem)
if not problems:
    print("camellia-tool into a closed pipe: exit status 1 and one line on stderr, for: "
          + ", ".join(" ".join(args) for args in cases))
sys.exit(1 if problems else 0)
