#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compact summary of camellia-bench JSON results: nanoseconds per call.

    camellia-bench --benchmark_repetitions=5 --benchmark_out_format=json \\
                   --benchmark_out=before.json
    python3 bench/summary.py before.json [after.json ...]

With one file, prints ns/call per benchmark. With more, prints one column per
file (headed by its name without ".json") and, for each file after the
first, its time relative to the first (2.00x: twice the first's time).
Repeated runs are summarised by their median.
"""
import json
import os
import statistics
import sys


def ns_per_call(path):
    """Maps each benchmark name to its median time per call in ns."""
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    samples = {}
    medians = {}
    for run in runs:
        value = run["per_call"] * 1e9
        if run.get("run_type", "iteration") == "iteration":
            samples.setdefault(run["run_name"], []).append(value)
        elif run.get("aggregate_name") == "median":
            medians[run["run_name"]] = value
    # Runs saved with --benchmark_report_aggregates_only keep only the
    # aggregates; their median is the median of the same samples.
    result = {name: statistics.median(values) for name, values in samples.items()}
    for name, value in medians.items():
        result.setdefault(name, value)
    return result


def main(paths):
    if not paths:
        sys.exit(__doc__)
    results = [ns_per_call(path) for path in paths]
    labels = [os.path.splitext(os.path.basename(path))[0] for path in paths]
    names = list(results[0])
    width = max(len(name) for name in names)
    columns = [max(8, len(label)) for label in labels]
    header = f"{'benchmark':<{width}}" + "".join(f"  {label:>{w}}" for label, w in zip(labels, columns))
    header += "".join(f"  {label + '/' + labels[0]:>{max(8, len(label) + len(labels[0]) + 1)}}"
                      for label in labels[1:])
    print(header)
    for name in names:
        base = results[0][name]
        line = f"{name:<{width}}"
        for result, w in zip(results, columns):
            line += f"  {result[name]:{w}.1f}" if name in result else f"  {'missing':>{w}}"
        for result, label in zip(results[1:], labels[1:]):
            w = max(8, len(label) + len(labels[0]) + 1)
            line += f"  {result[name] / base:{w - 1}.2f}x" if name in result else f"  {'':>{w}}"
        print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
