"""Counts the close requests the Windows game acts on under Wine, one fresh X server a run:
    python3 tests/windows/count-closes.py bare|openbox RUNS [--box]
with PYTHONPATH=tests and KESTAVO_BIN, KESTAVO_CLOSE, KESTAVO_FONT as the Windows stage sets
them. Each run starts the game on a small map (with --box: without dat.raw, its box dismissed
with Return), waits until it plays, sends one WM_DELETE_WINDOW (tests/tools/x-close-request)
and waits 90 s for the window to go and the game to exit. Not part of the suite: it measures
what docs/windows.md reports about close requests without a window manager.
"""

import subprocess
import sys
import time

from harness import maps, message_box
from harness.game import Game, Tools
from harness.x_server import XServer


def one_run(mode, boxed, tools):
    """Seconds from the request until the window went, or None if the game never acted."""
    server = XServer(window_manager=(mode == "openbox"))
    game = Game(server, tools, data={"dat.raw": None if boxed else maps.ABOVE})
    try:
        game.start(120)
        if boxed:
            message_box.press_return(game, message_box.wait_for_box(game, 120))
        game.look_at_sky()
        game.wait_until_playing(120)
        start = time.monotonic()
        game.request_close()
        try:
            game.wait_exit(90)
        except subprocess.TimeoutExpired:
            return None
        return time.monotonic() - start
    finally:
        game.stop()
        server.stop()


def main(argv):
    mode, runs, boxed = argv[1], int(argv[2]), "--box" in argv[3:]
    tools = Tools.from_environment()
    acted = 0
    for run in range(runs):
        try:
            took = one_run(mode, boxed, tools)
        except AssertionError as error:
            print(f"{mode} {run}: not started: {error}"[:200], flush=True)
            continue
        acted += took is not None
        print(f"{mode} {run}: " + (f"closed after {took:.1f} s" if took is not None else
                                   "not closed within 90 s"), flush=True)
    print(f"{mode}: {acted} of {runs} close requests acted on")


if __name__ == "__main__":
    main(sys.argv)
