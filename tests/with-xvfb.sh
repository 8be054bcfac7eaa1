#!/usr/bin/env bash
# Runs a command under a private Xvfb on a free display number, then stops that server.
# A 1280x1024 screen: the window is centred from the screen's size and would be clipped on less.
set -u
display=""
for n in $(seq 90 190); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
        display=$n
        break
    fi
done
if [ -z "$display" ]; then
    echo "with-xvfb: no free display number" >&2
    exit 1
fi
Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 1 100); do
    if DISPLAY=":${display}" xdpyinfo >/dev/null 2>&1; then
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "with-xvfb: Xvfb on :${display} did not start" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":${display}" "$@"
