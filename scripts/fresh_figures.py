#!/usr/bin/env python3
"""Writes a run of scripts/check-fresh.sh into docs/fresh-install.md, between the lines
<!-- fresh:RELEASE begin --> and <!-- fresh:RELEASE end -->, under a line naming the run.

    scripts/fresh_figures.py DOC < RECORD

RECORD has one tab-separated line per fact, as check-fresh.sh prints them:
    run      RELEASE COMMIT DATE BASE_PACKAGES ARCHIVE LOAD_BEFORE LOAD_AFTER
    profile  NAME NAMED MISSING NEW_IN_ALL BASE_UPDATED
    command  WHO EXIT_STATUS SECONDS PACKAGES_INSTALLED COMMAND
"""
import sys

import doc_figures

FIELDS = {
    "run": ("release", "commit", "date", "base", "archive", "load_before", "load_after"),
    "profile": ("name", "named", "missing", "new", "updated"),
    "command": ("who", "status", "seconds", "installed", "command"),
}


class RecordError(Exception):
    pass


def parse(text):
    """The run's facts, and its profiles' and commands' in the order they came."""
    run, profiles, commands = None, [], []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        kind, *values = line.split("\t")
        if kind not in FIELDS or len(values) != len(FIELDS[kind]):
            raise RecordError(f"line {number} is not a record: {line!r}")
        fact = dict(zip(FIELDS[kind], values))
        if kind == "run":
            run = fact
        else:
            (profiles if kind == "profile" else commands).append(fact)
    if run is None:
        raise RecordError("no 'run' line")
    return run, profiles, commands


def block(run, profiles, commands):
    lines = [f"`scripts/check-fresh.sh {run['release']}` at commit `{run['commit']}`, "
             f"{run['date']}, load average {run['load_before']} before and {run['load_after']} "
             f"after; a base of {run['base']} packages from {run['archive']}. Written by the run "
             "itself."]
    if profiles:
        lines += ["", "| profile | named | of them missing | new in all | base packages updated |",
                  "|---|---:|---:|---:|---:|"]
        lines += [f"| {p['name']} | {p['named']} | {p['missing']} | {p['new']} | {p['updated']} |"
                  for p in profiles]
    if commands:
        lines += ["", "| who | command | result | time | packages installed |",
                  "|---|---|---|---:|---:|"]
        for c in commands:
            who = c["who"] if c["who"] == "root" else f"{c['who']} (sudo)"
            result = "passed (exit 0)" if c["status"] == "0" else f"exit {c['status']}"
            command = c["command"].replace("|", "\\|")
            lines.append(f"| {who} | `{command}` | {result} | {c['seconds']} s | "
                         f"{c['installed']} |")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        run, profiles, commands = parse(sys.stdin.read())
        doc_figures.write(sys.argv[1], f"fresh:{run['release']}", block(run, profiles, commands))
    except (RecordError, doc_figures.MarkerError, OSError) as error:
        sys.exit(f"fresh_figures: {error}")


if __name__ == "__main__":
    main()
