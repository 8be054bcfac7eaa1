#!/usr/bin/env python3
"""Prints a run of bench/run.py as a Markdown table: per benchmark and metric, the medians over
the rounds of the game and of its floor, their ratio, the spread of the per-round ratios and the
goal where there is one.

    bench/report.py BUILD_DIR/bench-results/RUN_ID.csv
"""
import csv
import os
import statistics
import sys


def number(value):
    return f"{value:.4g}" if abs(value) < 1e4 else f"{value:.0f}"


def main():
    if len(sys.argv) != 2 or not os.path.isfile(sys.argv[1]):
        sys.exit(__doc__)
    with open(sys.argv[1]) as source:
        lines = source.read().splitlines()
    for line in lines:
        if line.startswith("# "):
            print(line[2:] + "  ")
    print()
    rows = {}
    for row in csv.DictReader(line for line in lines if not line.startswith("#")):
        rows.setdefault((row["benchmark"], row["metric"]), []).append(row)

    print("| benchmark | metric | game | floor | game / floor | per round | goal |")
    print("| --- | --- | ---: | ---: | ---: | --- | --- |")
    for (bench, metric), runs in rows.items():
        game = [float(r["game"]) for r in runs if r["game"]]
        floor = [float(r["floor"]) for r in runs if r["floor"]]
        pairs = [float(r["game"]) / float(r["floor"]) for r in runs
                 if r["game"] and r["floor"] and float(r["floor"]) != 0]
        game_median = statistics.median(game) if game else None
        floor_median = statistics.median(floor) if floor else None
        ratio = game_median / floor_median if game and floor and floor_median else None
        spread = f"{min(pairs):.2f} to {max(pairs):.2f}" if len(pairs) > 1 else ""
        goal = runs[0]["goal"]
        verdict = ""
        if goal and ratio is not None:
            verdict = f"≤ {goal}: {'met' if ratio <= float(goal) else 'NOT met'}"
        print(f"| {bench} | {metric} | {number(game_median) if game else '-'} | "
              f"{number(floor_median) if floor else '-'} | "
              f"{f'{ratio:.2f}' if ratio is not None else '-'} | {spread} | {verdict} |")


if __name__ == "__main__":
    main()
