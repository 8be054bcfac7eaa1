#!/usr/bin/env bash
# The builds' compiler launcher: runs the compiler through ccache, in the project's own cache
# (KESTAVO_CCACHE_DIR, else ${XDG_CACHE_HOME:-~/.cache}/kestavo/ccache, at most 4 GB), so a
# fresh clone on a machine that built the same sources before compiles only what changed.
#   scripts/compiler-cache.sh --cmake-flags   the CMake flags that use it, none without ccache
#   scripts/compiler-cache.sh COMPILER ARG... compiles, as CMake's launcher calls it
set -euo pipefail
if [ "${1:-}" = --cmake-flags ]; then
    if command -v ccache >/dev/null; then
        self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
        printf '%s\n' "-DCMAKE_C_COMPILER_LAUNCHER=$self" "-DCMAKE_CXX_COMPILER_LAUNCHER=$self"
    fi
    exit 0
fi
export CCACHE_DIR="${KESTAVO_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestavo/ccache}"
# A cache that cannot be written (a read-only home) must not stop the build.
if ! mkdir -p "$CCACHE_DIR" 2>/dev/null || [ ! -w "$CCACHE_DIR" ]; then
    exec "$@"
fi
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}"
# Paths under the clone are hashed relative to it, so another clone of the same tree hits.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR
exec ccache "$@"
