#!/usr/bin/env bash
# Configures and builds into build/ (Release), which also copies the font into data/.
# Arguments, if any, name the targets to build (default: everything, benchmarks included, so that
# they always compile); --configure-only stops after configuring.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_type="${KESTAVO_BUILD_TYPE:-Release}"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE="$build_type" -DKESTAVO_BENCH=ON >/dev/null
if [ "${1:-}" = "--configure-only" ]; then
    exit 0
fi
if [ $# -gt 0 ]; then
    cmake --build "$root/build" -j"$(nproc)" --target "$@"
else
    cmake --build "$root/build" -j"$(nproc)"
fi
