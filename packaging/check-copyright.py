#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Checks a Debian copyright file in the machine-readable format with the
# parser of python3-debian, strictly: it must parse, name the upstream
# project, and hold one "Files: *" paragraph whose Expat licence text is the
# licence of LICENSE, word for word.
#
# Usage: check-copyright.py COPYRIGHT LICENSE
import re
import sys

from debian import copyright


def words(text):
    return re.findall(r"\S+", text.replace("\n.\n", "\n"))


def main(path, licence_path):
    with open(path, encoding="utf-8") as f:
        try:
            parsed = copyright.Copyright(f, strict=True)
        except (copyright.NotMachineReadableError, ValueError) as e:
            print(f"{path}: not in the machine-readable format: {e}", file=sys.stderr)
            return 1
    problems = []
    if parsed.header.upstream_name != "camellia":
        problems.append(f"Upstream-Name is {parsed.header.upstream_name!r}, expected 'camellia'")
    paragraphs = list(parsed.all_files_paragraphs())
    if [p.files for p in paragraphs] != [("*",)]:
        problems.append(f"Files paragraphs {[p.files for p in paragraphs]}, expected one for '*'")
    else:
        licence = paragraphs[0].license
        with open(licence_path, encoding="utf-8") as f:
            expected = f.read()
        expected = expected[expected.index("Permission is hereby granted"):]
        if licence.synopsis != "Expat":
            problems.append(f"License is {licence.synopsis!r}, expected 'Expat'")
        if words(licence.text) != words(expected):
            problems.append("the licence text is not that of LICENSE")
    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check-copyright.py COPYRIGHT LICENSE")
    sys.exit(main(sys.argv[1], sys.argv[2]))
