#!/usr/bin/env bash
# Builds the Debian package kestavo_VERSION_amd64.deb with CPack from a hardened Release build in
# build-pkg/ and prints its path. Install it with: apt install ./kestavo_*.deb
# KESTAVO_PACKAGE_BUILD names another build folder (the test command packages its own build/).
# scripts/package.sh windows makes the Windows zip instead (scripts/package-windows.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = windows ]; then
    # The Windows zip instead (docs/windows.md).
    exec "$root/scripts/package-windows.sh"
fi
build="${KESTAVO_PACKAGE_BUILD:-$root/build-pkg}"
"$root/scripts/install-deps.sh" package >&2
# The same commit gives the same bytes (docs/reproducible.md): every time in the package is
# the commit's, and every mode is what it would be under dpkg-buildpackage, whose umask this is.
umask 022
SOURCE_DATE_EPOCH=$("$root/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH

# Read whole first: a failure inside < <(...) would go unnoticed.
flagLines="$("$root/scripts/release-flags.sh")"
mapfile -t flags <<<"$flagLines"
mapfile -t cache < <("$root/scripts/compiler-cache.sh" --cmake-flags)
if [ -f "$build/CMakeCache.txt" ]; then
    # An existing build (the test command's build/) keeps its other settings.
    cmake -S "$root" -B "$build" "${flags[@]}" -DKESTAVO_PACKAGE=ON >&2
else
    # CMakePresets.json's package flavour, in the folder chosen here.
    cmake -S "$root" --preset package -B "$build" "${flags[@]}" "${cache[@]}" \
        -DKESTAVO_DATA_DIR="$build/data" >&2
fi
cmake --build "$build" -j"$(nproc)" --target kestavo kestavo-map package_files >&2

rm -f "$build"/deb/kestavo_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >&2
deb=("$build"/deb/kestavo_*_amd64.deb)
if [ ! -f "${deb[0]}" ]; then
    echo "package.sh: CPack made no kestavo_*_amd64.deb in $build/deb" >&2
    exit 1
fi
echo "${deb[0]}"
