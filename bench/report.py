#!/usr/bin/env python3
"""Prints a run of bench/run.py as a Markdown table: per benchmark and metric, the medians over
the rounds of the game and of its floor, their ratio, the spread of the per-round ratios and the
goal where there is one. With --write, puts the table, under a line naming the run, into DOC
between its lines <!-- bench:current begin --> and <!-- bench:current end --> instead.

    bench/report.py BUILD_DIR/bench-results/RUN_ID.csv
    bench/report.py --write docs/performance.md BUILD_DIR/bench-results/RUN_ID.csv
"""
import csv
import os
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))
import doc_figures  # noqa: E402

MARKER = "bench:current"


def number(value):
    return f"{value:.4g}" if abs(value) < 1e4 else f"{value:.0f}"


def read(path):
    """The run's comment lines (header and notes, in order) and its rows."""
    with open(path) as source:
        lines = source.read().splitlines()
    comments = [line[2:] for line in lines if line.startswith("# ")]
    rows = list(csv.DictReader(line for line in lines if not line.startswith("#")))
    return comments, rows


def table(rows):
    grouped = {}
    for row in rows:
        grouped.setdefault((row["benchmark"], row["metric"]), []).append(row)
    out = ["| benchmark | metric | game | floor | game / floor | per round | goal |",
           "| --- | --- | ---: | ---: | ---: | --- | --- |"]
    for (bench, metric), runs in grouped.items():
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
        out.append(f"| {bench} | {metric} | {number(game_median) if game else '-'} | "
                   f"{number(floor_median) if floor else '-'} | "
                   f"{f'{ratio:.2f}' if ratio is not None else '-'} | {spread} | {verdict} |")
    return out


def block(path, comments, rows):
    """The run named first (what made it, on what, under which load), then its notes and
    table."""
    header = {}
    notes = []
    for comment in comments:
        key, colon, value = comment.partition(": ")
        if colon and key in ("run", "commit", "date", "machine", "load before", "load after"):
            header[key] = value
        else:
            notes.append(comment)
    run = header.get("run", Path(path).stem)
    named = (f"Run `{run}` of commit `{header.get('commit', 'not recorded')}`, "
             f"{header.get('date', 'date not recorded')}, load average "
             f"{header.get('load before', '?')} before and {header.get('load after', '?')} after; "
             f"{header.get('machine', 'machine not recorded')}. Written by `bench/report.py "
             f"--write` from `bench-results/{Path(path).name}`.")
    lines = [named]
    if notes:
        lines += [""] + [f"- {note}" for note in notes]
    return "\n".join(lines + [""] + table(rows)) + "\n"


def main():
    arguments = sys.argv[1:]
    doc = None
    if arguments[:1] == ["--write"] and len(arguments) == 3:
        doc, arguments = arguments[1], arguments[2:]
    if len(arguments) != 1 or not os.path.isfile(arguments[0]):
        sys.exit(__doc__)
    comments, rows = read(arguments[0])
    if doc is not None:
        try:
            doc_figures.write(doc, MARKER, block(arguments[0], comments, rows))
        except (doc_figures.MarkerError, OSError) as error:
            sys.exit(f"report: {error}")
        return
    for comment in comments:
        print(comment + "  ")
    print()
    print("\n".join(table(rows)))


if __name__ == "__main__":
    main()
