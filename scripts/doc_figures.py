#!/usr/bin/env python3
"""Writes measured figures into a document between two marker lines, so that the tools that
measure them put them there and nobody copies them by hand:

    <!-- NAME begin -->
    ...replaced...
    <!-- NAME end -->

    scripts/doc_figures.py FILE NAME < BODY

Everything outside the markers stays byte for byte. A file without exactly one of each marker,
in that order, is left alone: one line on standard error, exit 1.
"""
import sys


class MarkerError(Exception):
    pass


def markers(name):
    return f"<!-- {name} begin -->", f"<!-- {name} end -->"


def replaced(text, name, body):
    """text with the lines between NAME's markers replaced by body."""
    begin, end = markers(name)
    lines = text.splitlines(keepends=True)
    found = {}
    for marker in (begin, end):
        at = [number for number, line in enumerate(lines) if line.strip() == marker]
        if len(at) != 1:
            raise MarkerError(f"'{marker}' is on {len(at)} lines, not on one")
        found[marker] = at[0]
    if found[begin] > found[end]:
        raise MarkerError(f"'{end}' comes before '{begin}'")
    if body and not body.endswith("\n"):
        body += "\n"
    return "".join(lines[:found[begin] + 1]) + body + "".join(lines[found[end]:])


def write(path, name, body):
    """Writes body between NAME's markers in the file at path; raises MarkerError, naming the
    file, when its markers are not one pair."""
    with open(path, encoding="utf-8", newline="") as source:
        text = source.read()
    try:
        new = replaced(text, name, body)
    except MarkerError as error:
        raise MarkerError(f"{path}: {error}") from None
    if new != text:
        with open(path, "w", encoding="utf-8", newline="") as target:
            target.write(new)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        write(sys.argv[1], sys.argv[2], sys.stdin.read())
    except (MarkerError, OSError) as error:
        sys.exit(f"doc_figures: {error}")


if __name__ == "__main__":
    main()
