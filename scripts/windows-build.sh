#!/usr/bin/env bash
# Cross-builds the Windows game (kestavo.exe) and its test program into build-windows/ with
# Debian's mingw-w64, against the static libraries of scripts/windows-deps.sh, and prints the
# build folder. Arguments, if any, name the targets (default: everything).
# See docs/windows.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTAVO_WINDOWS_BUILD:-$root/build-windows}"
"$root/scripts/install-deps.sh" windows >&2
deps=$("$root/scripts/windows-deps.sh" | tail -n 1)
mapfile -t cache < <("$root/scripts/compiler-cache.sh" --cmake-flags)
# CMakePresets.json's windows flavour, in the folder chosen here.
KESTAVO_WINDOWS_DEPS="$deps" cmake -S "$root" --preset windows -B "$build" "${cache[@]}" \
    -DKESTAVO_DATA_DIR="$build/data" >&2
if [ $# -gt 0 ]; then
    cmake --build "$build" -j"$(nproc)" --target "$@" >&2
else
    cmake --build "$build" -j"$(nproc)" >&2
fi
echo "$build"
