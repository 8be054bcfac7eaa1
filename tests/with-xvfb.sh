#!/usr/bin/env bash
# Runs a command under a private Xvfb, then stops that server (see e2e/x_server.py, the one
# launcher the Python tests use too). Arguments: [--reset] COMMAND [ARGUMENT...]
exec python3 "$(dirname "$0")/e2e/x_server.py" "$@"
