#!/bin/sh
# Starts Kestavo. The game reads fon.ttf and dat.raw from its own folder, then from data/ under
# the working folder; the package makes both in /var/games/kestavo/data when it is installed
# (the height map is generated there, and the font is a copy, because the game's file system
# refuses symbolic links). So the game runs from /var/games/kestavo.
cd /var/games/kestavo || exit 1
exec /usr/lib/games/kestavo/kestavo "$@"
