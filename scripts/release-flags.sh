#!/usr/bin/env bash
# Prints the CMake arguments of the Release builds that the tests run and the package ships:
# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound at
# start), as dpkg-buildpackage sets them, without -g since the package is stripped. One build
# serves both, so the tests run exactly what is packaged.
set -euo pipefail
cd "$(dirname "$0")/.." # the flags map this folder away in debug paths
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CXXFLAGS_MAINT_STRIP="-g"
printf '%s\n' "-DCMAKE_BUILD_TYPE=Release" \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
