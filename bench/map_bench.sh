#!/usr/bin/env bash
# Times `kestavo-map generate` of the default 4097 x 4097 map against a plain sequential
# write of a file of the same size, and prints both and their ratio.
# Usage: bench/map_bench.sh [BUILD_DIR]   (default /work/main/build; builds nothing)
set -euo pipefail

build_dir="${1:-/work/main/build}"
tool="$build_dir/tools/kestavo-map"
if [[ ! -x "$tool" ]]; then
    echo "map_bench: no kestavo-map at $tool; build the project first" >&2
    exit 1
fi
bytes=67141636 # 4 * 4097 * 4097
runs=5
work="$(mktemp -d "${TMPDIR:-/tmp}/map-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Median wall time in seconds of running "$@" $runs times (after one warm-up run).
median_seconds() {
    "$@"
    local times=()
    for ((i = 0; i < runs; i++)); do
        local start end
        start=$(date +%s.%N)
        "$@"
        end=$(date +%s.%N)
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

generate() { "$tool" generate -o "$work/dat.raw"; }
plain_write() { head -c "$bytes" /dev/zero > "$work/zero.raw"; }

if command -v hyperfine > /dev/null; then
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/h.json" \
        "$tool generate -o $work/dat.raw" "head -c $bytes /dev/zero > $work/zero.raw" >&2
    read -r gen plain < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["median"], r[1]["median"])' "$work/h.json")
else
    gen=$(median_seconds generate)
    plain=$(median_seconds plain_write)
fi

size=$(stat -c %s "$work/dat.raw")
if [[ "$size" != "$bytes" ]]; then
    echo "map_bench: generated file has $size bytes, expected $bytes" >&2
    exit 1
fi
echo "machine:           $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average:      $(cut -d" " -f1-3 /proc/loadavg)"
echo "generate (4097^2): ${gen} s  (median of $runs)"
echo "plain 67 MB write: ${plain} s  (median of $runs)"
awk -v g="$gen" -v p="$plain" 'BEGIN { printf "ratio:             %.1fx\n", (p > 0 ? g / p : 0) }'
