#!/usr/bin/env bash
# Installs what is missing (what playing needs; with "demo", what the demo needs too), builds,
# prepares data/ and starts the game.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Without a display there is nothing to play on: say so before installing or building anything.
if [ "${1:-}" != "demo" ] && [ -z "${DISPLAY:-}" ]; then
    echo "kestavo: no display (DISPLAY is not set), so nothing was installed or built: play" \
        "from a desktop session, or run 'scripts/play.sh demo' to watch the game play itself" \
        "headless (3 to 8 minutes), with pictures saved to demo-out/." >&2
    exit 1
fi
if [ "${1:-}" = "demo" ]; then
    "$root/scripts/install-deps.sh" demo
else
    "$root/scripts/install-deps.sh" play
fi
"$root/scripts/build.sh" --play kestavo kestavo-map game_data

if [ ! -f "$root/data/dat.raw" ]; then
    echo "Generating the landscape into data/dat.raw ..." >&2
    "$root/build/tools/kestavo-map" generate -o "$root/data/dat.raw"
fi

if [ "${1:-}" = "demo" ]; then
    PYTHONPATH="$root/tests" exec python3 "$root/scripts/demo.py" "${2:-$root/demo-out}"
fi
# The game looks for its data beside itself first, then in data/ under the working folder.
cd "$root"
exec "$root/build/src/kestavo"
