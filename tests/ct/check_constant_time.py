#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that no branch and no memory address depends on the key or the data.

Builds the library as shipped (Release) with one S-box path, builds
secret_use.c against it and runs it under valgrind's memcheck, which reports
every use of the values it marked secret (key and block, for all three key
lengths: key setup, encryption and decryption). Each report is classified:

  Conditional jump or move depends on uninitialised value(s)
      a branch or conditional move on a secret: FAILURE on every path.
  Use of uninitialised value of size N, first frame inside libcamellia
      a memory address computed from a secret: the S-box lookups indexed by
      key- and data-dependent bytes. The table path's known and documented
      cache-timing exposure, listed there, and required there: a table build
      without them would mean the check cannot see them. On the
      constant-time paths (auto on a processor with SSSE3, ssse3, avx2,
      neon): FAILURE.
  anything else
      FAILURE.

A second run with --control branches on a secret bit on purpose; unless that
is reported, the check itself is broken and fails.

Memcheck treats a value loaded from a table as defined even when its address
was secret, so after each lookup the secret is followed only through the
values it is combined with (the Feistel halves and subkeys, which keep it).
The program confirms that the secret reaches every result.

Usage: check_constant_time.py BUILD_DIR [PATH]   (PATH: a CAMELLIA_SBOX_PATH
value, default auto; the C and C++ compilers come from CC and CXX as usual
for cmake)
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


def build(build_dir, path):
    run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
         "-DCAMELLIA_SBOX_PATH=" + path,
         "-DCAMELLIA_BUILD_TESTS=OFF", "-DCAMELLIA_BUILD_BENCH=OFF", "-DCAMELLIA_BUILD_TOOL=OFF"])
    run(["cmake", "--build", build_dir, "--target", "camellia"])
    program = os.path.join(build_dir, "secret_use")
    run([os.environ.get("CC", "cc"), "-std=c99", "-O2", "-Wall", "-Wextra", "-Werror",
         "-I", os.path.join(ROOT, "include"), "-I", os.path.join(ROOT, "tests"),
         os.path.join(HERE, "secret_use.c"),
         "-L", build_dir, "-lcamellia", "-Wl,-rpath," + os.path.abspath(build_dir),
         "-o", program])
    return program


def memcheck(program, build_dir, *args):
    """Runs program under memcheck; returns its exit code and its reports
    as (kind, what, first frame's object, first frame's function)."""
    xml_file = os.path.join(build_dir, "secret_use%s.xml" % "".join(args).replace("-", "_"))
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
    path = sys.argv[2] if len(sys.argv) > 2 else "auto"
    table = path == "table"
    program = build(build_dir, path)

    code, reports = memcheck(program, build_dir)
    addresses = collections.Counter()
    failures = collections.Counter()
    for kind, what, obj, fn in reports:
        if kind == "UninitValue" and in_library(obj):
            addresses[(what, fn)] += 1
        else:
            failures["%s in %s (%s): %s" % (kind, fn, obj, what)] += 1
    if code != 0:
        failures["the program exited with %d" % code] += 1

    print("\nSecret-dependent memory addresses (%s path):" % path)
    for (what, fn), contexts in sorted(addresses.items()):
        print("  %-40s in %-24s %3d report(s)" % (what, fn, contexts))
    if not addresses:
        print("  none")
    if table and not addresses:
        failures["the table path's secret-indexed lookups were not reported: the check is blind"] += 1
    if not table and addresses:
        failures["secret-dependent addresses on a constant-time path"] += sum(addresses.values())

    code, control = memcheck(program, build_dir, "--control")
    if code != 0 or not any(kind == "UninitCondition" and not in_library(obj)
                            for kind, _, obj, _ in control):
        failures["the control branch on a secret bit was not reported: the check is blind"] += 1

    if failures:
        print("\nFAILED (%s path):" % path)
        for failure, contexts in sorted(failures.items()):
            print("  %s: %d report(s)" % (failure, contexts))
        print("Stacks: valgrind --track-origins=yes %s" % program)
        return 1
    if table:
        print("\nOK (table path): no branch depends on the key or the block; its lookups were "
              "reported as expected; the control branch was caught.")
    else:
        print("\nOK (%s path): no branch and no address depends on the key or the block; "
              "the control branch was caught." % path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
