#!/usr/bin/env bash
# Runs a command under a private Xvfb, then stops that server: the harness's one launcher
# (harness/x_server.py), which its Python callers use too.
# Arguments: [--reset] COMMAND [ARGUMENT...]
here="$(cd "$(dirname "$0")" && pwd)"
PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" exec python3 -m harness.x_server "$@"
