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

Files that hold the same number of runs, made in turns (as
bench/compare-paths.sh makes them), also get a table of ratios taken run by
run: run i of each file against run i of the first, in core cycles where
both runs hold CycleCalibration (so that a change of clock between the two
runs cancels), with the median and the range over the runs.
"""
import json
import os
import statistics
import sys


def runs(path):
    """Maps each benchmark name to its times per call in ns, one per run in
    file order, and to the medians of runs saved as aggregates only."""
    with open(path, encoding="utf-8") as f:
        records = json.load(f)["benchmarks"]
    samples = {}
    medians = {}
    for record in records:
        value = record["per_call"] * 1e9
        if record.get("run_type", "iteration") == "iteration":
            samples.setdefault(record["run_name"], []).append(value)
        elif record.get("aggregate_name") == "median":
            medians[record["run_name"]] = value
    return samples, medians


def ns_per_call(path):
    """Maps each benchmark name to its median time per call in ns."""
    samples, medians = runs(path)
    # Runs saved with --benchmark_report_aggregates_only keep only the
    # aggregates; their median is the median of the same samples.
    result = {name: statistics.median(values) for name, values in samples.items()}
    for name, value in medians.items():
        result.setdefault(name, value)
    return result


def per_cycle(times, name, run, cycles):
    """Run number run of benchmark name, in cycles where cycles is set."""
    return times[name][run] / (times["CycleCalibration"][run] if cycles else 1)


def paired_ratios(paths, labels, names):
    """Prints, per benchmark and file after the first, the median and range
    of its run-by-run ratios to the first file."""
    data = [runs(path)[0] for path in paths]
    count = len(data[0].get(names[0], []))
    if count < 2 or any(len(times.get(name, [])) != count for times in data for name in names):
        return
    cycles = "CycleCalibration" in names
    unit = "core cycles (each run's CycleCalibration)" if cycles else "ns"
    print(f"\nRatio to {labels[0]}, run by run over {count} runs, in {unit}: median (range)")
    width = max(len(name) for name in names)
    columns = [max(20, len(label) + len(labels[0]) + 1) for label in labels[1:]]
    print(f"{'benchmark':<{width}}" + "".join(f"  {label + '/' + labels[0]:>{w}}"
                                          for label, w in zip(labels[1:], columns)))
    for name in names:
        if name == "CycleCalibration":
            continue
        line = f"{name:<{width}}"
        for times, w in zip(data[1:], columns):
            ratios = sorted(per_cycle(times, name, i, cycles) / per_cycle(data[0], name, i, cycles)
                            for i in range(count))
            cell = f"{statistics.median(ratios):.2f} ({ratios[0]:.2f}-{ratios[-1]:.2f})"
            line += f"  {cell:>{w}}"
        print(line)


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
    if len(paths) > 1:
        paired_ratios(paths, labels, names)


if __name__ == "__main__":
    main(sys.argv[1:])
