#!/usr/bin/env bash
# Configures and builds into build/ (Release), which also copies the font into data/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_type="${KESTAVO_BUILD_TYPE:-Release}"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
