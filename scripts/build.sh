#!/usr/bin/env bash
# Configures and builds into build/ (Release, hardened as the package is), which also copies the
# font into data/. Arguments, if any, name the targets to build (default: everything, benchmarks
# included, so that they always compile); --configure-only stops after configuring; --play
# first leaves the test suites and benchmarks out of the build, so that the play install's
# packages are enough (the next build without it puts them back).
# The flavour is CMakePresets.json's release (a unity build: each batch of sources is compiled as
# one, which halves a fresh build's time); the flags that depend on this machine come on top.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
suites=(-DKESTAVO_TESTS=ON -DKESTAVO_BENCH=ON)
if [ "${1:-}" = "--play" ]; then
    suites=(-DKESTAVO_TESTS=OFF -DKESTAVO_BENCH=OFF)
    shift
fi
# Read whole first: a failure inside < <(...) would go unnoticed.
flagLines="$("$root/scripts/release-flags.sh")"
mapfile -t flags <<<"$flagLines"
mapfile -t cache < <("$root/scripts/compiler-cache.sh" --cmake-flags)
cd "$root" # where the build and test presets are read
cmake --preset release "${flags[@]}" "${cache[@]}" "${suites[@]}" >/dev/null
if [ "${1:-}" = "--configure-only" ]; then
    exit 0
fi
if [ $# -gt 0 ]; then
    cmake --build --preset release -j"$(nproc)" --target "$@"
else
    cmake --build --preset release -j"$(nproc)"
fi
