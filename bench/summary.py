#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compact summary of camellia-bench JSON results: nanoseconds per call.

    camellia-bench --benchmark_repetitions=5 --benchmark_out_format=json \\
                   --benchmark_out=before.json
    python3 bench/summary.py before.json [after.json]

With one file, prints ns/call per benchmark. With two, prints both and the
speed-up (before / after). Repeated runs are summarised by their median.
"""
import json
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
    if len(paths) not in (1, 2):
        sys.exit(__doc__)
    results = [ns_per_call(path) for path in paths]
    names = list(results[0])
    width = max(len(name) for name in names)
    if len(results) == 1:
        print(f"{'benchmark':<{width}}  ns/call")
        for name in names:
            print(f"{name:<{width}}  {results[0][name]:7.1f}")
        return
    before, after = results
    print(f"{'benchmark':<{width}}   before    after  speed-up")
    for name in names:
        if name in after:
            print(f"{name:<{width}}  {before[name]:7.1f}  {after[name]:7.1f}"
                  f"  {before[name] / after[name]:7.2f}x")
        else:
            print(f"{name:<{width}}  {before[name]:7.1f}  missing")


if __name__ == "__main__":
    main(sys.argv[1:])
