#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that no branch in the library depends on the key or the data.

Builds the library as shipped (Release), builds secret_branches.c against it
and runs it under valgrind's memcheck, which reports every use of the values
it marked secret. Each report is classified:

  Conditional jump or move depends on uninitialised value(s)
      a branch or conditional move on a secret: FAILURE, wherever it is.
  Use of uninitialised value of size N, first frame inside libcamellia
      a memory address computed from a secret: EXPECTED. These are the S-box
      lookups indexed by key- and data-dependent bytes, the library's known
      and documented cache-timing exposure. They are listed, not hidden.
  anything else
      FAILURE.

A second run with --control branches on a secret bit on purpose; unless that
is reported, the check itself is broken and fails.

Memcheck treats a value loaded from a table as defined even when its address
was secret, so after each lookup the secret is followed only through the
values it is combined with (the Feistel halves and subkeys, which keep it).
The program confirms that the secret reaches every result.

Usage: check_secret_branches.py [BUILD_DIR]   (default: build-ct; the C and
C++ compilers come from CC and CXX as usual for cmake)
"""
import collections
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def run(cmd):
    print("+", " ".join(cmd), flush=True)
    subprocess.run(cmd, check=True)


def build(build_dir):
    run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
         "-DCAMELLIA_BUILD_TESTS=OFF", "-DCAMELLIA_BUILD_BENCH=OFF"])
    run(["cmake", "--build", build_dir, "--target", "camellia"])
    program = os.path.join(build_dir, "secret_branches")
    run([os.environ.get("CC", "cc"), "-std=c99", "-O2", "-Wall", "-Wextra", "-Werror",
         "-I", os.path.join(ROOT, "include"), "-I", os.path.join(ROOT, "tests"),
         os.path.join(HERE, "secret_branches.c"),
         "-L", build_dir, "-lcamellia", "-Wl,-rpath," + os.path.abspath(build_dir),
         "-o", program])
    return program


def memcheck(program, build_dir, *args):
    """Runs program under memcheck; returns its exit code and its reports
    as (kind, what, first frame's object, first frame's function)."""
    xml_file = os.path.join(build_dir, "secret_branches%s.xml" % "".join(args).replace("-", "_"))
    cmd = ["valgrind", "--tool=memcheck", "--xml=yes", "--xml-file=" + xml_file,
           "--track-origins=yes", "--error-limit=no", program, *args]
    print("+", " ".join(cmd), flush=True)
    code = subprocess.run(cmd).returncode
    reports = []
    for error in ET.parse(xml_file).getroot().iter("error"):
        frame = error.find("stack/frame")
        obj = frame.findtext("obj", "") if frame is not None else ""
        fn = frame.findtext("fn", "?") if frame is not None else "?"
        what = error.findtext("what") or error.findtext("xwhat/text") or ""
        reports.append((error.findtext("kind"), what, os.path.basename(obj), fn))
    return code, reports


def in_library(obj):
    return obj.startswith("libcamellia")


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build-ct"
    program = build(build_dir)

    code, reports = memcheck(program, build_dir)
    expected = collections.Counter()
    failures = collections.Counter()
    for kind, what, obj, fn in reports:
        if kind == "UninitValue" and in_library(obj):
            expected[(what, fn)] += 1
        else:
            failures["%s in %s (%s): %s" % (kind, fn, obj, what)] += 1
    if code != 0:
        failures["the program exited with %d" % code] += 1

    print("\nSecret-dependent memory addresses (expected: table lookups indexed by key and data):")
    for (what, fn), contexts in sorted(expected.items()):
        print("  %-40s in %-24s %3d report(s)" % (what, fn, contexts))
    if not expected:
        print("  none")

    code, control = memcheck(program, build_dir, "--control")
    if code != 0 or not any(kind == "UninitCondition" and not in_library(obj)
                            for kind, _, obj, _ in control):
        failures["the control branch on a secret bit was not reported: the check is blind"] += 1

    if failures:
        print("\nFAILED: secret-dependent branches or other errors:")
        for failure, contexts in sorted(failures.items()):
            print("  %s: %d report(s)" % (failure, contexts))
        print("Stacks: valgrind --track-origins=yes %s" % program)
        return 1
    print("\nOK: no branch depends on the key or the block; the control branch was caught.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
