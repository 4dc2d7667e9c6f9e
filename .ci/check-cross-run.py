#!/usr/bin/env python3
"""Checks that a cross build's ctest run really ran the whole suite.

An emulator that cannot start a program may still exit 0 and print nothing,
and a test program whose cases could not be listed adds no test at all; the
ctest summary alone shows neither. So this compares the cross build's tests
with a native build of the same tree and reads what each test printed:

  - every native test is in the cross run, except the ones named --exempt;
  - every --require test is in the cross run;
  - every test of the cross run was run and passed;
  - a GoogleTest case printed its own OK line and GoogleTest's pass line;
  - any other test printed something.

Usage: check-cross-run.py --native BUILD --cross BUILD --junit FILE
                          [--exempt NAME]... [--require NAME]...
"""
import argparse
import json
import subprocess
import sys
import xml.etree.ElementTree as ET


def ctest_tests(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    return {t["name"]: t.get("command", []) for t in json.loads(listing)["tests"]}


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
    unknown_exempt = sorted(set(args.exempt) - set(native))
    if unknown_exempt:
        errors.append("exempt but not in the native suite: " + " ".join(unknown_exempt))
    for name in sorted(set(native) - set(args.exempt) - set(cross)):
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
            if not any(line.startswith(f"[       OK ] {name} (") for line in lines):
                errors.append(f"{name}: no OK line of GoogleTest in its output")
            if "[  PASSED  ] 1 test." not in lines:
                errors.append(f"{name}: no pass line of GoogleTest in its output")
        elif not out.strip():
            errors.append(f"{name}: printed nothing")

    for error in errors:
        print("cross run: " + error, file=sys.stderr)
    if errors:
        return 1
    print(f"cross run: all {len(cross)} tests ran and printed their results; "
          f"native tests not run here: {' '.join(args.exempt) or 'none'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
