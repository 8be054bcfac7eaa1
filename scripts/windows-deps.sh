#!/usr/bin/env bash
# Cross-builds the Windows build's libraries (SFML, FreeType, Bullet, GLEW, glm, zlib, libpng,
# GoogleTest) as static libraries from Debian's own source packages, each source file checked
# against apt's signed lists, and prints the prefix on standard output (its last line);
# progress goes to standard error. The table of libraries and the one recipe that builds them
# are in scripts/windows_deps.py; see docs/windows.md.
# Usage: scripts/windows-deps.sh
#   KESTAVO_WINDOWS_DEPS_FALLBACK=1  when the archive does not serve the newest listed version
#                                    whole, build the newest that is, or its verified upstream
#                                    tarball (recorded in the prefix's components.json)
#   KESTAVO_WINDOWS_DEPS_REFRESH=1   fetch the source lists again (done anyway after a week)
#   KESTAVO_WINDOWS_DEPS_JOBS=N      parallel build jobs
set -euo pipefail
if [ $# -gt 0 ]; then
    sed -n '2,13s/^# \{0,1\}//p' "$0"
    [ "$1" = -h ] || [ "$1" = --help ] || exit 2
    exit 0
fi
exec python3 "$(dirname "$0")/windows_deps.py"
