#!/usr/bin/env bash
# Runs a command under a private Xvfb, then stops that server.
# A 1280x1024 screen: the window is centred from the screen's size and would be clipped on less.
# Xvfb picks a free display number itself (-displayfd), so parallel runs never collide.
set -u
number_file=$(mktemp)
# Servers starting at the same moment can still race for a number; start one at a time.
exec 4>/tmp/kestavo-xvfb-start.lock
flock 4
exec 3>"$number_file"
# -noreset: like a desktop's server, it outlives its clients. Otherwise Xvfb resets and rebuilds
# its keymap whenever the last client leaves, and the next connection waits ~90 ms for that.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 4>&- &
xvfb_pid=$!
exec 3>&-
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$number_file"' EXIT
display=""
for _ in $(seq 1 100); do
    display=$(head -n1 "$number_file" 2>/dev/null)
    if [ -n "$display" ] && DISPLAY=":${display}" LD_PRELOAD="${KESTAVO_X_RETRY:-}" xdpyinfo >/dev/null 2>&1; then
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "with-xvfb: Xvfb did not start" >&2
        exit 1
    fi
    display=""
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "with-xvfb: Xvfb did not answer" >&2
    exit 1
fi
exec 4>&-
# X clients retry a failed open (see tools/x-open-retry.cpp) when the build provides the shim.
if [ -n "${KESTAVO_X_RETRY:-}" ]; then
    export LD_PRELOAD="${KESTAVO_X_RETRY}${LD_PRELOAD:+:$LD_PRELOAD}"
fi
DISPLAY=":${display}" "$@"
