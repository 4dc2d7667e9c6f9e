#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a cross build's ctest run really ran the whole suite.

An emulator that cannot start a program may still exit 0 and print nothing,
and a test program whose cases could not be listed adds no test at all; the
ctest summary alone shows neither. So this compares the cross build's tests
with a native build of the same tree and reads what each test printed:

  - every native test is in the cross run, except the ones that an --exempt
    pattern (a regular expression for the whole name) matches;
  - the path suites (the tests that run on one S-box path, PATH.Suite.Test,
    started with --camellia-path=PATH) run on every path that --paths names,
    the paths this run's build holds, and on no other: each native path
    test, on whichever path the native build ran it, is required once per
    path of --paths; --exempt patterns do not apply to them;
  - every --require test is in the cross run;
  - every test of the cross run was run and passed, except that the tests
    of a path that --lacking names, one the processor of this run lacks,
    were skipped, each saying which of the path's features is missing, and
    the tests of every other path ran;
  - a GoogleTest case printed its own OK line and GoogleTest's pass line;
  - any other program that ctest starts printed something. A CMake script
    test (cmake -P) is left to itself: it compares what the programs it runs
    print with what they must print, and prints nothing when they match.

Usage: check-cross-run.py --native BUILD --cross BUILD --junit FILE --paths PATH[,PATH...]
                          [--lacking PATH[,PATH...]] [--exempt PATTERN]... [--require NAME]...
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


PATH_OPTION = "--camellia-path="


def path_of(command):
    """The S-box path a path test runs on, or None for any other test."""
    for arg in command:
        if arg.startswith(PATH_OPTION):
            return arg[len(PATH_OPTION):]
    return None


def names(text):
    return [name for name in text.split(",") if name]


def is_cmake_script(command):
    return bool(command) and os.path.basename(command[0]).startswith("cmake") and "-P" in command


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--cross", required=True)
    parser.add_argument("--junit", required=True)
    parser.add_argument("--exempt", action="append", default=[])
    parser.add_argument("--require", action="append", default=[])
    parser.add_argument("--paths", required=True, type=names)
    parser.add_argument("--lacking", default=[], type=names)
    args = parser.parse_args()

    native = ctest_tests(args.native)
    cross = ctest_tests(args.cross)
    results = {case.get("name"): case for case in ET.parse(args.junit).getroot().iter("testcase")}

    errors = []
    for path in args.lacking:
        if path not in args.paths:
            errors.append(f"--lacking {path}: not a path of --paths {','.join(args.paths)}")
    # A native path test's name without its path: PATH.Suite.Test -> Suite.Test.
    path_bases = {name.split(".", 1)[1] for name, command in native.items() if path_of(command)}
    if not path_bases:
        errors.append("the native suite has no path tests (--camellia-path=): nothing to require per path")
    expected = {f"{path}.{base}" for path in args.paths for base in path_bases}
    native_rest = {name for name, command in native.items() if not path_of(command)}
    exempt = set()
    for pattern in args.exempt:
        matched = {name for name in native_rest if re.fullmatch(pattern, name)}
        if not matched:
            errors.append(f"exempt pattern {pattern} matches no test of the native suite")
        exempt |= matched
    for name in sorted((native_rest - exempt | expected) - set(cross)):
        errors.append(f"{name}: in the native suite, missing from the cross run")
    for name in args.require:
        if name not in cross:
            errors.append(f"{name}: required, missing from the cross run")

    for name, command in sorted(cross.items()):
        case = results.get(name)
        if case is None:
            errors.append(f"{name}: registered, but not in the run's results")
            continue
        path = path_of(command)
        if path is not None and path not in args.paths:
            errors.append(f"{name}: runs on the {path} path, which this build must not hold")
        out = case.findtext("system-out") or ""
        lines = [line.rstrip("\r") for line in out.splitlines()]
        if path in args.lacking:
            # Skipped, and saying so: GoogleTest's skip line and the reason.
            if case.get("status") != "notrun" or case.find("skipped") is None:
                errors.append(f"{name}: the processor lacks the {path} path, yet it was not skipped "
                              f"(status {case.get('status')})")
            if not any(line.startswith(f"S-box path {path} not run: this processor lacks ") for line in lines):
                errors.append(f"{name}: skipped without naming the features it lacks")
            continue
        if case.get("status") != "run" or case.find("failure") is not None:
            errors.append(f"{name}: did not pass (status {case.get('status')})")
        if any(arg.startswith("--gtest_filter=") for arg in command):
            # A value-parameterised case is registered as "NAME  # GetParam() = ...";
            # GoogleTest's own lines name it without the comment.
            # A path test's ctest name starts with its path, GoogleTest's does not.
            case_name = name.split("  # GetParam() = ", 1)[0]
            if path is not None:
                case_name = case_name.split(".", 1)[1]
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
    lacking = ", ".join(args.lacking)
    print(f"cross run: all {len(cross)} tests ran and passed, with the output each must show, on the S-box "
          f"paths {', '.join(args.paths)}" + (f" (skipped on {lacking}, which the processor lacks)"
                                               if lacking else "") +
          f"; {len(exempt)} native tests not run here: {' '.join(sorted(exempt)) or 'none'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
