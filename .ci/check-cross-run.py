#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a cross build's ctest run really ran the whole suite.

An emulator that cannot start a program may still exit 0 and print nothing,
and a test program whose cases could not be listed adds no test at all; the
ctest summary alone shows neither. So this compares the cross build's tests
with a native build of the same tree and reads what each test printed:

  - every native test is in the cross run, except the ones that an --exempt
    pattern (a regular expression for the whole name) matches;
  - every --require test is in the cross run;
  - every test of the cross run was run and passed;
  - a GoogleTest case printed its own OK line and GoogleTest's pass line;
  - any other program that ctest starts printed something. A CMake script
    test (cmake -P) is left to itself: it compares what the programs it runs
    print with what they must print, and prints nothing when they match.

Usage: check-cross-run.py --native BUILD --cross BUILD --junit FILE
                          [--exempt PATTERN]... [--require NAME]...
"""
import argparse
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def ctest_tests(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    return {t["name"]: t.get("command", []) for t in json.loads(listing)["tests"]}


def is_cmake_script(command):
    return bool(command) and os.path.basename(command[0]).startswith("cmake") and "-P" in command


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--cross", required=True)
    parser.add_argument("--junit", required=True)
    parser.add_argument("--exempt", action="append", default=[])
    parser.add_argument("--require", action="append", default=[])
    args = parser.parse_args()

    native = ctest_tests(args.native)
    cross = ctest_tests(args.cross)
    results = {case.get("name"): case for case in ET.parse(args.junit).getroot().iter("testcase")}

    errors = []
    exempt = set()
    for pattern in args.exempt:
        matched = {name for name in native if re.fullmatch(pattern, name)}
        if not matched:
            errors.append(f"exempt pattern {pattern} matches no test of the native suite")
        exempt |= matched
    for name in sorted(set(native) - exempt - set(cross)):
        errors.append(f"{name}: in the native suite, missing from the cross run")
    for name in args.require:
        if name not in cross:
            errors.append(f"{name}: required, missing from the cross run")

    for name, command in sorted(cross.items()):
        case = results.get(name)
        if case is None:
            errors.append(f"{name}: registered, but not in the run's results")
            continue
        if case.get("status") != "run" or case.find("failure") is not None:
            errors.append(f"{name}: did not pass (status {case.get('status')})")
        out = case.findtext("system-out") or ""
        lines = [line.rstrip("\r") for line in out.splitlines()]
        if any(arg.startswith("--gtest_filter=") for arg in command):
            # A value-parameterised case is registered as "NAME  # GetParam() = ...";
            # GoogleTest's own lines name it without the comment.
            case_name = name.split("  # GetParam() = ", 1)[0]
            if not any(line.startswith(f"[       OK ] {case_name} (") for line in lines):
                errors.append(f"{name}: no OK line of GoogleTest in its output")
            if "[  PASSED  ] 1 test." not in lines:
                errors.append(f"{name}: no pass line of GoogleTest in its output")
        elif not is_cmake_script(command) and not out.strip():
            errors.append(f"{name}: printed nothing")

    for error in errors:
        print("cross run: " + error, file=sys.stderr)
    if errors:
        return 1
    print(f"cross run: all {len(cross)} tests ran and passed, with the output each must show; "
          f"{len(exempt)} native tests not run here: {' '.join(sorted(exempt)) or 'none'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
