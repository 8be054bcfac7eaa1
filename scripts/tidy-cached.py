#!/usr/bin/env python3
"""Runs clang-tidy over the files of a configured build whose path matches a pattern, like
run-clang-tidy, but skips a file that passed before with exactly the same input.

usage: scripts/tidy-cached.py BUILD_DIR PATTERN JOBS

The input is what clang-tidy reads: the file preprocessed by clang with its comments kept (so
every header it includes and every NOLINT counts), its compile command, the clang-tidy version
and the .clang-tidy that applies. Only clean passes are remembered, in
KESTAVO_TIDY_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/kestavo/clang-tidy; a file with findings is
checked again every time. Prints clang-tidy's output for the files with findings and exits 1
if there are any.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def cache_folder():
    if os.environ.get("KESTAVO_TIDY_CACHE"):
        return os.environ["KESTAVO_TIDY_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kestavo", "clang-tidy")


def tidy_config(source):
    """The text of the .clang-tidy nearest above source, as clang-tidy finds it."""
    folder = os.path.dirname(os.path.abspath(source))
    while True:
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.isfile(candidate):
            with open(candidate, "rb") as config:
                return candidate.encode() + b"\0" + config.read()
        parent = os.path.dirname(folder)
        if parent == folder:
            return b""
        folder = parent


def preprocessor_command(entry):
    """The entry's compile command made into clang's preprocessor run, comments kept."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept = ["clang++", "-E", "-C"]
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        if word == "-c":
            continue
        kept.append(word)
    return kept


def key_of(entry, version):
    preprocessed = subprocess.run(preprocessor_command(entry), cwd=entry["directory"],
                                  capture_output=True)
    if preprocessed.returncode != 0:
        return None  # clang-tidy will say what is wrong
    digest = hashlib.sha256()
    for part in (version, tidy_config(entry["file"]), entry["file"].encode(),
                 json.dumps(entry.get("arguments") or entry["command"]).encode(),
                 preprocessed.stdout):
        digest.update(hashlib.sha256(part).digest())
    return digest.hexdigest()


def check(entry, build, version, cache):
    key = key_of(entry, version)
    if key and os.path.exists(os.path.join(cache, key)):
        return True, ""
    tidy = subprocess.run(["clang-tidy", "-p", build, "--quiet", entry["file"]],
                          capture_output=True, text=True)
    output = tidy.stdout + tidy.stderr
    clean = tidy.returncode == 0 and not re.search(r"(warning|error):", output)
    if clean and key:
        os.makedirs(cache, exist_ok=True)
        open(os.path.join(cache, key), "w").close()
    return clean, output


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    build, pattern, jobs = sys.argv[1], re.compile(sys.argv[2]), int(sys.argv[3])
    with open(os.path.join(build, "compile_commands.json")) as commands:
        entries = [entry for entry in json.load(commands) if pattern.search(entry["file"])]
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True,
                             check=True).stdout
    cache = cache_folder()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda entry: check(entry, build, version, cache), entries)
        for clean, output in results:
            if not clean:
                print(output, end="" if output.endswith("\n") else "\n")
                failed += 1
    print(f"clang-tidy: {len(entries)} files, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
