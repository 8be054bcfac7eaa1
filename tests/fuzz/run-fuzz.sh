#!/usr/bin/env bash
# One bounded libFuzzer run: KESTAVO_FUZZ_SECONDS (default 35) over a copy of the seed corpus,
# so the seeds stay as committed. A crash is kept as PREFIX-crash-..., the log as PREFIX.log;
# the log's end, with the final statistics, is printed.
# usage: run-fuzz.sh TARGET CORPUS PREFIX
set -uo pipefail
if [ $# -ne 3 ]; then
    echo "usage: run-fuzz.sh TARGET CORPUS PREFIX" >&2
    exit 2
fi
target="$1" corpus="$2" prefix="$3"
seconds="${KESTAVO_FUZZ_SECONDS:-35}"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp -r "$corpus/." "$work/" || exit 1
status=0
UBSAN_OPTIONS=halt_on_error=1 ASAN_OPTIONS=detect_leaks=0 \
    "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$prefix-" \
    "$work" >"$prefix.log" 2>&1 || status=1
tail -n 12 "$prefix.log"
exit $status
