#!/usr/bin/env bash
# Builds the Debian package kestavo_VERSION_amd64.deb with CPack from a Release build in
# build-pkg/ and prints its path. Install it with: apt install ./kestavo_*.deb
# KESTAVO_PACKAGE_BUILD names another build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTAVO_PACKAGE_BUILD:-$root/build-pkg}"
"$root/scripts/install-deps.sh" >&2

# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound
# at start), as dpkg-buildpackage sets them; without -g, since the package is stripped.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CXXFLAGS_MAINT_STRIP="-g"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTAVO_TESTS=OFF \
    -DKESTAVO_PACKAGE=ON -DKESTAVO_DATA_DIR="$build/data" \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build" -j"$(nproc)" --target kestavo kestavo-map package_files >&2

rm -f "$build"/deb/kestavo_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >&2
deb=("$build"/deb/kestavo_*_amd64.deb)
if [ ! -f "${deb[0]}" ]; then
    echo "package.sh: CPack made no kestavo_*_amd64.deb in $build/deb" >&2
    exit 1
fi
echo "${deb[0]}"
