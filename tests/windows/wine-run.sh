#!/usr/bin/env bash
# Runs a Windows program under Debian's Wine in a private prefix, made on first use:
#   tests/windows/wine-run.sh PROGRAM.exe [ARGUMENT...]
#   tests/windows/wine-run.sh --stop     ends what still runs in the prefix (its wineserver)
# The prefix (KESTAVO_WINEPREFIX, else ${XDG_CACHE_HOME:-~/.cache}/kestavo/wine-prefix) is the
# tests' own. Mono and Gecko are switched off, so Wine never offers to fetch them, and so is the
# menu builder, so nothing lands in the desktop's menus. Wine's own messages are silenced; the
# program's standard output, standard error and exit status are its own.
set -euo pipefail
prefix="${KESTAVO_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kestavo/wine-prefix}"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ "${1:-}" = --stop ]; then
    # Waits until the server has gone, so the next program starts a session of its own.
    [ ! -f "$prefix/system.reg" ] || { wineserver -k 2>/dev/null && wineserver -w 2>/dev/null; } || true
    exit 0
fi
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            echo "wine-run: making the Wine prefix $prefix" >&2
            DISPLAY="" wine wineboot --init >/dev/null 2>&1
            wineserver --wait
        fi
    ) 9>"$prefix.lock"
fi
exec wine "$@"
