#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the links between the README and the pages of docs/.

Usage: check_links.py SOURCE_DIR

Every relative link of README.md and docs/*.md must name a file of the
source tree and, with #anchor, a heading of that file (the anchor as a
Markdown renderer derives it from the heading: lower case, punctuation
dropped, spaces as hyphens, a repeated heading numbered -1, -2, ...). Every
page of docs/ must be linked from the README, so that a reader who starts
there finds it. Links inside code blocks are code, not links.

Before the tree, the check runs on a planted page with a missing file, a
missing anchor and an unlinked page, and fails unless it reports all three:
a checker that reports nothing would pass any tree.
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*```")


def prose(text):
    """The lines of a Markdown text outside fenced code blocks, with inline
    code cut out."""
    lines, inside = [], False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            lines.append(re.sub(r"`[^`]*`", "", line))
    return lines


def anchors(path):
    found, seen = set(), {}
    with open(path, encoding="utf-8") as f:
        for line in prose(f.read()):
            m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if not m:
                continue
            slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            found.add(slug if count == 0 else "%s-%d" % (slug, count))
    return found


def problems_of(root):
    root = os.path.abspath(root)
    pages = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    docs_pages = sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md")) \
        if os.path.isdir(docs) else []
    problems, linked = [], set()
    for page in pages + docs_pages:
        with open(page, encoding="utf-8") as f:
            text = f.read()
        where = os.path.relpath(page, root)
        for number, line in enumerate(prose(text), 1):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue  # another site's address: not this tree's to check
                path, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                if not os.path.isfile(resolved):
                    problems.append("%s: link to %s: no such file" % (where, target))
                    continue
                if page == pages[0]:
                    linked.add(resolved)
                if anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
                    problems.append("%s: link to %s: %s has no heading with that anchor"
                                    % (where, target, os.path.relpath(resolved, root)))
    for page in docs_pages:
        if page not in linked:
            problems.append("%s: not linked from README.md" % os.path.relpath(page, root))
    return problems


def control():
    """The planted faults, each of which must be reported."""
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, "docs"))
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write("# Top\n\n[a](docs/a.md#present) [b](docs/missing.md) [c](docs/a.md#absent)\n"
                    "```sh\n[in code](docs/also-missing.md)\n```\n")
        with open(os.path.join(root, "docs", "a.md"), "w", encoding="utf-8") as f:
            f.write("# A\n\n## Present\n\n[back](../README.md#top)\n")
        with open(os.path.join(root, "docs", "unlinked.md"), "w", encoding="utf-8") as f:
            f.write("# Unlinked\n")
        found = problems_of(root)
    expected = ["README.md: link to docs/missing.md: no such file",
                "README.md: link to docs/a.md#absent: docs/a.md has no heading with that anchor",
                "docs/unlinked.md: not linked from README.md"]
    return [] if sorted(found) == sorted(expected) else \
        ["the planted faults were reported as %s, expected %s: the check is broken" % (found, expected)]


def main(root):
    failures = control() + problems_of(root)
    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    print("every link of README.md and docs/ leads to a file and heading of the tree, "
          "and the README links every page of docs/ (the planted faults were all reported)")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
