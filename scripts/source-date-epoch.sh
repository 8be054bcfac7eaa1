#!/usr/bin/env bash
# Prints the time that the packages' files carry (SOURCE_DATE_EPOCH, reproducible-builds.org):
# the value already in the environment if there is one, else the time of the commit the tree
# was checked out at, else (a tree outside git, such as an unpacked source tarball) the date of
# the newest entry in the package's changelog. The same source then gives the same bytes,
# whenever and wherever it is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    if [[ ! "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]]; then
        echo "source-date-epoch.sh: SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a number of seconds" >&2
        exit 1
    fi
    echo "$SOURCE_DATE_EPOCH"
elif git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
    [ "$(git -C "$root" rev-parse --show-toplevel)" = "$root" ]; then
    git -C "$root" log -1 --format=%ct
else
    stamp=$(sed -n 's/^ -- .*>  //p' "$root/debian/changelog" | head -n 1)
    date -d "$stamp" +%s
fi
