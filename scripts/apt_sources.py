#!/usr/bin/env python3
"""Reads apt's source entries as apt reads them, and names the Debian archive among them.

apt reads /etc/apt/sources.list, then every file in sources.list.d whose name is made of
letters, digits, '_', '-' and '.' and ends in .list (one-line entries) or .sources (deb822),
in the order of their names. A deb822 entry with "Enabled: no" is skipped; a field may be
folded over several lines (a Signed-By holding a whole key block, " ." standing for an empty
line); field names are case-insensitive. A one-line entry may carry "[key=value ...]" options,
and '#' starts a comment anywhere on its line.

The Debian archive's entries are those of the release's own suites (CODENAME,
CODENAME-updates, CODENAME-security) with the main component that apt checks with Debian's
archive keyring: their Signed-By names it, or they have none (apt's trusted keys). Other
repositories (a vendor's own suite or key, an entry marked trusted, backports, a suite
without main) are left out. The deb-src entries made of them are checked with that keyring
alone, whatever the system's entries say, and are never trusted unchecked.

usage: apt_sources.py uri-suite [--etc DIR] [--codename NAME]
           prints "URI SUITE" for every suite of the Debian archive's deb entries
       apt_sources.py deb-src [--etc DIR] [--codename NAME]
           prints the same entries as a deb822 file of deb-src entries (main only)
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass, field

PART_NAME = re.compile(r"^[A-Za-z0-9_.-]+\.(list|sources)$")
ONE_LINE = re.compile(r"^(deb|deb-src)(?:\s+\[([^\]]*)\])?\s+(\S+)\s+(\S+)(?:\s+(.*))?$")
# Debian's archive keyring, as Debian 13 and 12 name it.
DEBIAN_KEYRINGS = ("/usr/share/keyrings/debian-archive-keyring.pgp",
                   "/usr/share/keyrings/debian-archive-keyring.gpg")


@dataclass
class Entry:
    types: list
    uris: list
    suites: list
    components: list
    options: dict = field(default_factory=dict)  # lower-case name -> value as written
    path: str = ""


def parse_deb822(text):
    """The paragraphs of a deb822 text, each a dict of lower-case field name -> value.

    A folded value keeps its lines, each without the one space or tab that folds it; a line
    holding only "." is an empty line."""
    paragraphs = []
    current = {}
    name = None
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                paragraphs.append(current)
            current, name = {}, None
            continue
        if line[0] in " \t":
            if name is None:
                raise ValueError(f"a continuation line without a field: {line.strip()!r}")
            part = line[1:]
            current[name] += "\n" + ("" if part.strip() == "." else part)
            continue
        key, colon, value = line.partition(":")
        if not colon:
            raise ValueError(f"not a field: {line.strip()!r}")
        name = key.strip().lower()
        current[name] = value.strip()
    if current:
        paragraphs.append(current)
    return paragraphs


def is_yes(value):
    return value.strip().lower() in ("yes", "true", "with", "on", "enable", "1")


def entries_of_deb822(text, path=""):
    entries = []
    for paragraph in parse_deb822(text):
        if "enabled" in paragraph and not is_yes(paragraph["enabled"]):
            continue
        options = {key: value for key, value in paragraph.items()
                   if key not in ("types", "uris", "suites", "components", "enabled")}
        entries.append(Entry(paragraph.get("types", "").split(),
                             paragraph.get("uris", "").split(),
                             paragraph.get("suites", "").split(),
                             paragraph.get("components", "").split(), options, path))
    return entries


def entries_of_one_line(text, path=""):
    entries = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        match = ONE_LINE.match(line)
        if not match:
            raise ValueError(f"{path}:{number}: not a source entry: {line!r}")
        kind, option_text, uri, suite, components = match.groups()
        options = {}
        for option in (option_text or "").split():
            key, equals, value = option.partition("=")
            if not equals:
                raise ValueError(f"{path}:{number}: option without a value: {option!r}")
            options[key.lower()] = value
        entries.append(Entry([kind], [uri], [suite], (components or "").split(), options, path))
    return entries


def read_entries(etc="/etc/apt"):
    """Every enabled entry, in the order apt reads them."""
    files = []
    main = os.path.join(etc, "sources.list")
    if os.path.isfile(main):
        files.append(main)
    parts = os.path.join(etc, "sources.list.d")
    if os.path.isdir(parts):
        files += [os.path.join(parts, name) for name in sorted(os.listdir(parts))
                  if PART_NAME.match(name) and os.path.isfile(os.path.join(parts, name))]
    entries = []
    for path in files:
        with open(path, encoding="utf-8") as stream:
            text = stream.read()
        if path.endswith(".sources"):
            entries += entries_of_deb822(text, path)
        else:
            entries += entries_of_one_line(text, path)
    return entries


def host_codename(os_release="/etc/os-release"):
    with open(os_release, encoding="utf-8") as stream:
        for line in stream:
            key, _, value = line.strip().partition("=")
            if key == "VERSION_CODENAME":
                return value.strip("\"'")
    return ""


def debian_keyring():
    """The keyring of Debian's archive on this system."""
    return next((path for path in DEBIAN_KEYRINGS if os.path.isfile(path)), DEBIAN_KEYRINGS[-1])


def checked_with(entry, keyring):
    """Whether apt checks ENTRY with KEYRING (or Debian's under another of its names)."""
    if is_yes(entry.options.get("trusted", "no")):
        return False
    signed_by = entry.options.get("signed-by")
    if signed_by is None:
        return True
    if "\n" in signed_by:
        return False  # a key block of its own
    return bool({keyring, *DEBIAN_KEYRINGS} & set(signed_by.replace(",", " ").split()))


def debian_entries(entries, codename, keyring=None):
    """The deb entries of the Debian archive for the release CODENAME: only its own suites
    and the main component, checked with its KEYRING (Debian's by default)."""
    keyring = keyring or debian_keyring()
    suites = (codename, f"{codename}-updates", f"{codename}-security")
    chosen = []
    seen = set()
    for entry in entries:
        if "deb" not in entry.types or "main" not in entry.components:
            continue
        if not checked_with(entry, keyring):
            continue
        for uri in entry.uris:
            # apt reads an archive suite named twice once.
            wanted = [suite for suite in entry.suites
                      if suite in suites and (uri.rstrip("/"), suite) not in seen]
            seen.update((uri.rstrip("/"), suite) for suite in wanted)
            if wanted:
                chosen.append(Entry(["deb"], [uri], wanted, ["main"], entry.options, entry.path))
    return chosen


def fold(value):
    """A value as deb822 writes it: one line, or its further lines folded."""
    lines = value.split("\n")
    return "\n".join([lines[0]] + [" " + (line if line.strip() else ".") for line in lines[1:]])


def deb_src_text(entries, keyring=None):
    """The entries as deb-src entries of a deb822 file, each checked with KEYRING (Debian's
    archive keyring by default) and nothing else."""
    keyring = keyring or debian_keyring()
    paragraphs = []
    for entry in entries:
        fields = [("Types", "deb-src"), ("URIs", " ".join(entry.uris)),
                  ("Suites", " ".join(entry.suites)),
                  ("Components", " ".join(entry.components)), ("Signed-By", keyring)]
        paragraphs.append("\n".join(f"{key}: {fold(value)}" for key, value in fields))
    return "\n\n".join(paragraphs) + "\n" if paragraphs else ""


def main(argv):
    parser = argparse.ArgumentParser(prog="apt_sources.py")
    parser.add_argument("format", choices=("uri-suite", "deb-src"))
    parser.add_argument("--etc", default="/etc/apt")
    parser.add_argument("--codename", default=None)
    arguments = parser.parse_args(argv)
    try:
        codename = arguments.codename or host_codename()
        entries = debian_entries(read_entries(arguments.etc), codename)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        print(f"apt_sources.py: {error}", file=sys.stderr)
        return 1
    if arguments.format == "uri-suite":
        for entry in entries:
            for uri in entry.uris:
                for suite in entry.suites:
                    print(uri, suite)
    else:
        sys.stdout.write(deb_src_text(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
