#!/usr/bin/env python3
"""buildCost.py <build folder> [<first line>]: the job-seconds of a ninja build by block (engine, test and fuzz
compiles, their links, the header check, the benchmark programs, the data build), from the folder's .ninja_log (its lines from <first line> on: the steps of one build). A command with several
outputs is logged once per output and counted once. scripts/test.sh prints it after the
sanitizer build, so the fuzz targets' share of that build shows apart."""
import sys
from collections import OrderedDict


def block(output):
    if output.startswith("CMakeFiles/zad_header_check.dir/"):
        return "header check"
    if output.endswith(".o"):
        if output.startswith("bench/"):
            return "bench compiles"
        if output.startswith("fuzz/"):
            return "fuzz compiles"
        if output.startswith("tests/"):
            return "test compiles"
        return "engine compiles"
    if output.endswith((".pch", ".gch")):
        return "precompiled headers"
    name = output.rsplit("/", 1)[-1]
    if output.startswith("fuzz/") and name.startswith("fuzz_"):
        return "fuzz links"
    if output.startswith("bench/") and name.startswith("bench_"):
        return "bench links"
    if output.startswith("tests/") and "." not in name:
        return "test links"
    if output.endswith((".so", ".a")) or output.startswith("source/app/"):
        return "engine links"
    return "data and other steps"


def main():
    folder = sys.argv[1]
    first = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    seen = set()
    sums = OrderedDict((b, [0.0, 0]) for b in (
        "engine compiles", "engine links", "precompiled headers", "test compiles", "test links",
        "fuzz compiles", "fuzz links", "header check", "bench compiles", "bench links",
        "data and other steps"))
    with open(f"{folder}/.ninja_log") as log:
        for number, line in enumerate(log, 1):
            if number < first or line.startswith("#"):
                continue
            start, end, _, output, digest = line.rstrip("\n").split("\t")
            key = (start, end, digest)
            if key in seen:
                continue
            seen.add(key)
            entry = sums[block(output)]
            entry[0] += (int(end) - int(start)) / 1000.0
            entry[1] += 1
    total = sum(v[0] for v in sums.values())
    print(f"{'build block':<22}{'job-s':>8}{'steps':>7}")
    for name, (seconds, steps) in sums.items():
        if steps:
            print(f"{name:<22}{seconds:8.0f}{steps:7d}")
    print(f"{'total':<22}{total:8.0f}")


if __name__ == "__main__":
    main()
