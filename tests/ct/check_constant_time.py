#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that no branch and no memory address depends on the key or the data.

Builds the library as shipped (Release) with one S-box path pinned, builds
secret_use.c against it with the same C compiler and runs it under
valgrind's memcheck, which reports every use of the values it marked secret:
every export that touches secrets, for all three key lengths (see
secret_use.c for what is secret and what is public). Each pinned path is
checked, and auto, the build that ships: under valgrind it chooses from
valgrind's emulated processor, so the path it took there is read from the
library (camellia-tool --version under valgrind) and printed, and judged as
that path.

Each report is classified by its first frame:

  Conditional jump depends on uninitialised value(s), in the library
      a branch on a secret: a leak on every path.
  Use of uninitialised value of size N, in the library
      a memory address computed from a secret. On the table path its S-box
      lookups, in the table path's own functions, are the known and
      documented cache-timing exposure, listed there and required there: a
      table build without them would mean the check cannot see them. Any
      other, and any on a constant-time path (ssse3, avx2): a leak.
  in the harness
      the one branch on a secret bit that secret_use.c takes on purpose (the
      control): exactly that one is required, or the check is blind.
  anything else
      the check is broken: FAILURE. For the i686 build, reports in frames of
      the C library and the loader alone (32-bit glibc's own code, outside
      this library) are listed and not counted.

Memcheck reports a conditional jump, not a conditional move: a cmov makes
its result secret instead (and does not leak timing on x86), so a secret
that reaches an address or a branch through it is still caught there. It
also drops a load whose value is dead unless every instruction updates the
guest state, which --vex-iropt-register-updates=allregs-at-each-insn makes
so. A value loaded from a table counts as public even when its address was
secret, so after each lookup the secret is followed only through the values
it is combined with; the harness confirms that it reaches every result.

Exit status: 0 no leak; 1 a leak (a secret branch or address); 2 the check
itself failed (wrong results, a blind control, a crash, a bad argument);
77 the path cannot run here (the reason is printed).

Usage: check_constant_time.py BUILD_DIR PATH [--target native|i686]
       [--source DIR] [--summary FILE]
PATH is auto, table, ssse3 or avx2 (i686: table or ssse3). The native compilers
come from CC and CXX as usual for cmake; i686 uses the project's toolchain
file. --source checks another copy of the source tree (plant.py's).
"""
import argparse
import collections
import glob
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Paths valgrind 3.19 can execute, per target, and the /proc/cpuinfo flags
# each needs. The rest (the AVX-512 form; AVX2 in 32-bit mode, which the
# i686 library has but valgrind's x86 front end does not decode) are
# checked by the control-flow and static checks only.
RUNNABLE = {
    "native": {"auto": [], "table": [], "ssse3": ["ssse3"], "avx2": ["avx", "avx2"]},
    "i686": {"table": [], "ssse3": ["ssse3"]},
}
EXIT_LEAK, EXIT_BROKEN, EXIT_SKIP = 1, 2, 77


def run(cmd, **kwargs):
    print("+", " ".join(cmd), flush=True)
    subprocess.run(cmd, check=True, **kwargs)


def cpu_flags():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                return set(line.split(":", 1)[1].split())
    return set()


def c_compiler(build_dir):
    """The C compiler cmake found or the toolchain file named."""
    files = glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeCCompiler.cmake"))
    for name in files:
        with open(name) as f:
            found = re.search(r'^set\(CMAKE_C_COMPILER "([^"]+)"\)', f.read(), re.M)
        if found:
            return found.group(1)
    raise RuntimeError("no C compiler recorded under %s/CMakeFiles" % build_dir)


def build(source, build_dir, path, target):
    # auto's path under valgrind is told by camellia-tool, built beside it.
    configure = ["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DCAMELLIA_SBOX_PATH=" + path, "-DCAMELLIA_BUILD_TESTS=OFF",
                 "-DCAMELLIA_BUILD_BENCH=OFF", "-DCAMELLIA_BUILD_TOOL=" + ("ON" if path == "auto" else "OFF")]
    include = []
    if target == "i686":
        configure.append("-DCMAKE_TOOLCHAIN_FILE=" +
                         os.path.join(source, "cmake", "toolchains", "i686-linux-gnu.cmake"))
        # The cross compiler sees its sysroot's headers only; valgrind's
        # client-request header is the same for every target.
        include_dir = os.path.join(os.path.abspath(build_dir), "valgrind-include")
        os.makedirs(include_dir, exist_ok=True)
        link = os.path.join(include_dir, "valgrind")
        if not os.path.islink(link):
            os.symlink("/usr/include/valgrind", link)
        include = ["-isystem", include_dir]
    run(configure, stdout=subprocess.DEVNULL)
    targets = ["camellia", "camellia-tool"] if path == "auto" else ["camellia"]
    run(["cmake", "--build", build_dir, "--target", *targets], stdout=subprocess.DEVNULL)
    program = os.path.join(build_dir, "secret_use")
    run([c_compiler(build_dir), "-std=c99", "-O2", "-g", "-Wall", "-Wextra",
         "-Werror", *include, "-I", os.path.join(source, "include"), "-I", os.path.join(source, "tests"),
         os.path.join(source, "tests", "ct", "secret_use.c"),
         "-L", build_dir, "-lcamellia", "-Wl,-rpath," + os.path.abspath(build_dir), "-o", program])
    return program


def memcheck(program, build_dir):
    """Runs program --control under memcheck; returns its exit code and its
    reports as (kind, what, [(object, function), ...] from the top)."""
    xml_file = os.path.join(build_dir, "secret_use.xml")
    # The i686 program runs through its PT_INTERP, the i386 multiarch loader,
    # whose debug symbols (libc6-dbg:i386) valgrind needs; the cross
    # sysroot's loader is another build that the debug package does not fit.
    cmd = ["valgrind", "--tool=memcheck", "--xml=yes", "--xml-file=" + xml_file,
           "--vex-iropt-register-updates=allregs-at-each-insn", "--track-origins=yes",
           "--error-limit=no", program, "--control"]
    print("+", " ".join(cmd), flush=True)
    code = subprocess.run(cmd).returncode
    reports = []
    for error in ET.parse(xml_file).getroot().iter("error"):
        frames = [(os.path.basename(frame.findtext("obj", "")), frame.findtext("fn", "?"))
                  for frame in error.findall("stack[1]/frame")]
        what = error.findtext("what") or error.findtext("xwhat/text") or ""
        reports.append((error.findtext("kind"), what, frames))
    return code, reports


def path_under_valgrind(build_dir):
    """The path an auto library takes on valgrind's emulated processor, as
    the library itself records it."""
    tool = os.path.join(build_dir, "tools", "camellia-tool")
    out = subprocess.run(["valgrind", "-q", "--tool=none", tool, "--version"], check=True,
                         capture_output=True, text=True).stdout
    found = re.search(r"^S-box path: ([a-z0-9]+) \(", out, re.M)
    if not found:
        raise RuntimeError("camellia-tool --version under valgrind named no path:\n" + out)
    return found.group(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("path")
    parser.add_argument("--target", choices=sorted(RUNNABLE), default="native")
    parser.add_argument("--source", default=ROOT)
    parser.add_argument("--summary", help="write the classified reports to this JSON file")
    args = parser.parse_args()
    path, target = args.path, args.target

    if path not in RUNNABLE[target]:
        print("%s on %s: not a path valgrind can run here (runnable: %s); the control-flow and "
              "static checks cover it" % (path, target, ", ".join(RUNNABLE[target])))
        return EXIT_SKIP
    missing = [flag for flag in RUNNABLE[target][path] if flag not in cpu_flags()]
    if missing:
        print("%s: SKIPPED, this processor lacks %s" % (path, " ".join(missing)))
        return EXIT_SKIP

    program = build(os.path.abspath(args.source), args.build_dir, path, target)
    harness = os.path.basename(program)
    taken = path
    if path == "auto":
        taken = path_under_valgrind(args.build_dir)
        print("auto: under valgrind the library takes the %s path" % taken)
    code, reports = memcheck(program, args.build_dir)

    table = taken == "table"
    lookups = collections.Counter()   # the table path's expected reports
    leaks = collections.Counter()     # (kind, function)
    broken = collections.Counter()
    outside = collections.Counter()
    control = 0
    for kind, what, frames in reports:
        obj, fn = frames[0] if frames else ("", "?")
        if obj.startswith("libcamellia"):
            if kind == "UninitCondition":
                leaks[("branch", fn)] += 1
            elif kind == "UninitValue" and table and "TablePath" in fn:
                lookups[fn] += 1
            elif kind == "UninitValue":
                leaks[("address", fn)] += 1
            else:
                broken["%s in %s: %s" % (kind, fn, what)] += 1
        elif obj == harness and kind == "UninitCondition":
            control += 1
        elif target == "i686" and not any(o.startswith("libcamellia") or o == harness
                                           for o, _ in frames):
            outside["%s in %s (%s)" % (kind, fn, obj)] += 1
        else:
            broken["%s in %s (%s): %s" % (kind, fn, obj, what)] += 1
    if code != 0:
        broken["the harness exited with %d (wrong results, or a secret that did not reach them)"
               % code] += 1
    if control != 1:
        broken["the control branch on a secret bit gave %d report(s), not 1: the check is blind"
               % control] += 1
    if table and not lookups:
        broken["the table path's secret-indexed lookups were not reported: the check is blind"] += 1

    label = "%s path, %s" % (path if path == taken else "%s (%s)" % (path, taken), target)
    print("\nReports (%s):" % label)
    for fn, n in sorted(lookups.items()):
        print("  expected on the table path: secret-indexed lookup in %s: %d" % (fn, n))
    for (kind, fn), n in sorted(leaks.items()):
        print("  LEAK: secret-dependent %s in %s: %d" % (kind, fn, n))
    for line, n in sorted(broken.items()):
        print("  BROKEN: %s: %d" % (line, n))
    for line, n in sorted(outside.items()):
        print("  not counted, outside this library and the harness: %s: %d" % (line, n))
    print("  control branch in the harness: %d (1 required)" % control)

    if args.summary:
        with open(args.summary, "w") as f:
            json.dump({"leaks": [{"kind": k, "function": fn, "reports": n}
                                 for (k, fn), n in sorted(leaks.items())],
                       "broken": sorted(broken), "table_lookups": sum(lookups.values())}, f, indent=1)
    if broken:
        print("\nFAILED (%s): the check itself failed" % label)
        return EXIT_BROKEN
    if leaks:
        print("\nFAILED (%s): a branch or an address depends on a secret" % label)
        print("Stacks: valgrind --track-origins=yes %s" % program)
        return EXIT_LEAK
    if table:
        print("\nOK (%s): no branch depends on a secret; the table lookups were reported as "
              "expected, and the control branch was caught." % label)
    else:
        print("\nOK (%s): no branch and no address depends on a secret; the control branch was "
              "caught." % label)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, RuntimeError, subprocess.CalledProcessError, ET.ParseError) as error:
        # Never the leak status: a build that failed has found nothing.
        print("FAILED: the check could not run: %s" % error)
        sys.exit(EXIT_BROKEN)
