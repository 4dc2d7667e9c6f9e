#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Proves that check_constant_time.py catches side channels in every export.

Each plant below copies the source tree to a scratch directory, inserts one
line at an anchor in the library's source, src/ (the anchor must occur
exactly once in all its files together)
and runs check_constant_time.py on the copy. A plant of a leak keeps every
output right (a lookup whose value goes nowhere, a branch around an empty
instruction), so only the side channel tells it apart; the check must fail
with a leak of the planted kind in the planted function. The one plant that
changes an output must fail the check's comparison with the RFC 3713
results instead, or the harness does not check what the exports return.

Usage: plant.py SCRATCH_DIR PATH [--target native|i686] [--jobs N]
       [--only NAME ...]
Exit status 0 when every plant was caught as expected, 1 otherwise.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SOURCE_DIR = "src"

# A lookup whose value is dead but for an empty asm: the form memcheck
# loses without --vex-iropt-register-updates=allregs-at-each-insn.
def dead_lookup(index):
    return '__asm__ volatile("" : : "r"(SBOX[%s]));' % index


# A branch the compiler cannot turn into a conditional move or remove.
def branch_on(condition):
    return 'if (%s) __asm__ volatile("nop");' % condition


VECTOR_BYTE = "static_cast<uint8_t>(_mm_cvtsi128_si32(t))"

# (name, anchor, line inserted after it, expected outcome, function the
# report must name). Outcome: "address" or "branch" (a leak of that kind),
# or "wrong" (a wrong result, the control of the harness's comparisons).
PLANTS = [
    ("load in Camellia_Feistel",
     "void Camellia_Feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {",
     dead_lookup("x[0]"), "address", "Camellia_Feistel"),
    ("load in Camellia_FLlayer",
     "void Camellia_FLlayer(uint8_t *state, const uint8_t *kl, const uint8_t *kr) {",
     dead_lookup("state[3]"), "address", "Camellia_FLlayer"),
    ("load in RotBlock",
     "void RotBlock(const uint32_t *src, int32_t n, uint32_t *dst) {",
     dead_lookup("src[1] & 0xffu"), "address", "RotBlock"),
    ("load in ByteWord",
     "void ByteWord(const uint8_t *src, uint32_t *dst) {",
     dead_lookup("src[5]"), "address", "ByteWord"),
    ("load in WordByte",
     "void WordByte(const uint32_t *src, uint8_t *dst) {",
     dead_lookup("src[2] >> 24"), "address", "WordByte"),
    ("branch in XorBlock",
     "void XorBlock(const uint8_t *a, const uint8_t *b, uint8_t *result) {",
     branch_on("a[0] & 1"), "branch", "XorBlock"),
    ("branch in SwapHalf",
     "void SwapHalf(uint8_t *block) {",
     branch_on("block[9] & 4"), "branch", "SwapHalf"),
    ("branch in the feistel functions",
     "CAMELLIA_INLINE void feistel_round(const uint8_t *x, const uint8_t *k, uint8_t *y) {",
     branch_on("x[2] & 1"), "branch", "::feistel("),
    ("load in the vector F",
     'CAMELLIA_SSSE3_OWN Vec Ssse3Rounds::f(Vec t, Vec extra) {',
     dead_lookup(VECTOR_BYTE), "address", "Rounds::f("),
    ("branch in the vector F",
     'CAMELLIA_SSSE3_OWN Vec Ssse3Rounds::f(Vec t, Vec extra) {',
     branch_on(VECTOR_BYTE + " & 1"), "branch", "Rounds::f("),
    ("load in decryption only",
     "    Block<Form> b = load_whitened<Form>(in, key_table, 8 * Groups);",
     dead_lookup("in[7]"), "address", "::decrypt<"),
    ("load in the 24-round encryption only",
     "    Block<Form> b = load_whitened<Form>(in, key_table, 0);",
     "if constexpr (Groups == 4) " + dead_lookup("in[3]"), "address", "::encrypt<4>"),
    ("load in the key schedule only",
     "    const Reg kl = load_register<Form>(key);",
     dead_lookup("key[1]"), "address", "::ekeygen("),
    ("wrong FL layer result (control of the comparisons)",
     "    store_half(state + 8, fl_inv(right, right_key));",
     "state[15] ^= 1;", "wrong", None),
]


def planted_tree(scratch, index, anchor, line):
    tree = os.path.join(scratch, "plant-%02d" % index)
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns(".git", "build*"))
    directory = os.path.join(tree, SOURCE_DIR)
    found = []
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name)) as f:
            text = f.read()
        found += [(name, text)] * text.count(anchor)
    if len(found) != 1:
        raise RuntimeError("anchor found %d times, not once: %s" % (len(found), anchor))
    name, text = found[0]
    with open(os.path.join(directory, name), "w") as f:
        f.write(text.replace(anchor, anchor + "\n" + line))
    return tree


def try_plant(scratch, index, plant, path, target):
    """Returns (caught, what happened)."""
    name, anchor, line, outcome, function = plant
    start = time.monotonic()
    tree = planted_tree(scratch, index, anchor, line)
    summary = os.path.join(tree, "summary.json")
    result = subprocess.run([sys.executable, os.path.join(HERE, "check_constant_time.py"),
                             os.path.join(tree, "build"), path, "--target", target,
                             "--source", tree, "--summary", summary],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log = os.path.join(tree, "check.log")
    with open(log, "w") as f:
        f.write(result.stdout)
    seconds = time.monotonic() - start
    found = {"leaks": [], "broken": []}
    if os.path.exists(summary):
        with open(summary) as f:
            found = json.load(f)
    if outcome == "wrong":
        caught = result.returncode == 2 and any("exited" in b for b in found["broken"])
        seen = "; ".join(found["broken"]) or "no failure"
    else:
        hits = [leak for leak in found["leaks"] if leak["kind"] == outcome and function in leak["function"]]
        # Wrong results would mean the plant changed more than a side channel.
        caught = result.returncode == 1 and hits and not found["broken"]
        seen = "; ".join("%s in %s" % (leak["kind"], leak["function"]) for leak in found["leaks"]) or \
            "no leak (%s)" % ("; ".join(found["broken"]) or "exit %d" % result.returncode)
    return bool(caught), "%-52s %s (%.0f s): %s [log: %s]" % (
        name, "caught" if caught else "NOT CAUGHT", seconds, seen, log)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scratch")
    parser.add_argument("path")
    parser.add_argument("--target", default="native")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--only", nargs="*", help="run only the plants whose names contain one of these")
    args = parser.parse_args()
    plants = [(i, p) for i, p in enumerate(PLANTS)
              if not args.only or any(word in p[0] for word in args.only)]
    if not plants:
        print("no plant selected")
        return 1
    os.makedirs(args.scratch, exist_ok=True)
    scratch = os.path.abspath(args.scratch)
    print("%d plant(s) on the %s path (%s), %d at a time" % (len(plants), args.path, args.target, args.jobs),
          flush=True)
    missed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(try_plant, scratch, i, p, args.path, args.target) for i, p in plants]
        for future in futures:
            caught, line = future.result()
            missed += not caught
            print("  " + line, flush=True)
    if missed:
        print("FAILED: %d of %d plant(s) not caught as expected" % (missed, len(plants)))
        return 1
    print("OK: all %d plants caught" % len(plants))
    return 0


if __name__ == "__main__":
    sys.exit(main())
