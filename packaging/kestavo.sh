#!/bin/sh
# Starts Kestavo. The game reads fon.ttf and dat.raw from its own folder, then from data/ under
# the working folder, and follows no symbolic link to a file. The package keeps a copy of the
# system font beside the game and generates the default landscape in /var/games/kestavo/data.
# A player's own landscape, data/dat.raw in their Kestavo data folder, is played from where it
# lies: no copy, no root, and other players keep the default.

game=/usr/lib/games/kestavo/kestavo

# As the XDG base directory rules say: an unset, empty or relative XDG_DATA_HOME means
# $HOME/.local/share. Without an absolute home there is no own folder.
own=""
case "${XDG_DATA_HOME:-}" in
    /*) own="$XDG_DATA_HOME/kestavo" ;;
    *)
        case "${HOME:-}" in
            /*) own="$HOME/.local/share/kestavo" ;;
        esac
        ;;
esac

if [ -n "$own" ] && [ -f "$own/data/dat.raw" ]; then
    if [ -L "$own/data/dat.raw" ]; then
        echo "kestavo: $own/data/dat.raw is a symbolic link, which the game does not follow;" \
            "playing the default landscape" >&2
    elif cd "$own" 2>/dev/null; then
        exec "$game" "$@"
    fi
fi
cd /var/games/kestavo || exit 1
exec "$game" "$@"
