#!/usr/bin/env bash
# Prints the CMake arguments of the Release builds that the tests run and the package ships:
# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound at
# start), as dpkg-buildpackage sets them, without -g since the package is stripped. One build
# serves both, so the tests run exactly what is packaged.
set -euo pipefail
cd "$(dirname "$0")/.." # the flags map this folder away in debug paths
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CXXFLAGS_MAINT_STRIP="-g"
# Without them a build would quietly lose its hardening; better no build.
if ! command -v dpkg-buildflags >/dev/null; then
    echo "release-flags: dpkg-buildflags is missing (it comes with dpkg-dev: scripts/install-deps.sh)" >&2
    exit 1
fi
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
printf '%s\n' "-DCMAKE_BUILD_TYPE=Release" "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
