#!/usr/bin/env bash
# Installs what is missing, builds, prepares data/ and starts the game.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

if [ ! -f "$root/data/dat.raw" ]; then
    echo "Generating the landscape into data/dat.raw ..." >&2
    "$root/build/tools/kestavo-map" generate -o "$root/data/dat.raw"
fi

if [ -z "${DISPLAY:-}" ]; then
    echo "kestavo: no display (DISPLAY is not set); run this from a desktop session to play." >&2
    exit 1
fi

# The game looks for its data beside itself first, then in data/ under the working folder.
cd "$root"
exec "$root/build/src/kestavo"
