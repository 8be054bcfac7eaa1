#!/usr/bin/env python3
"""A headless demo: the game under a private Xvfb, played by a short input script.

Saves screenshots and an animated GIF into the folder given (default demo-out/), then stops
everything it started. The game runs as a player runs it, from the project's own data/.
scripts/play.sh demo starts it with the harness (tests/harness) on PYTHONPATH.
"""

import os
import subprocess
import sys
import time

from harness.game import SCENE, WINNING_SPEED, Game, Tools, redness
from harness.x_server import XServer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def report_speed(game, seconds):
    """The wireframe's colour runs from blue to red in proportion to the speed, so it tells the
    speed without reading the heads-up text."""
    share = redness(game.screenshot(), SCENE)
    speed = "not visible" if share is None else f"about {share * WINNING_SPEED:.0f}"
    print(f"demo: pushing for {seconds / 60:.1f} min; speed {speed} of {WINNING_SPEED} to win",
          file=sys.stderr, flush=True)


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "demo-out"))
    # Three to eight minutes on a quiet 2-core machine; a busy one can take twice that.
    limit = float(os.environ.get("KESTAVO_DEMO_SECONDS", "1200"))
    gif_frames = 40
    os.makedirs(out, exist_ok=True)
    tools = Tools(game=os.path.join(ROOT, "build", "src", "kestavo"), close_tool=None)
    frames = []
    with XServer() as server:
        game = Game(server, tools, font=False, cwd=ROOT)

        def frame(name):
            path = os.path.join(out, name + ".ppm")
            game.screenshot().save(path)
            return path

        def shot(name):
            path = frame(name)
            png = os.path.join(out, name + ".png")
            subprocess.run(["convert", path, png], check=True)
            os.remove(path)
            return png

        try:
            game.start()
            print(f"demo: playing on {server.display}; pictures go to {out}; the win takes"
                  " 3 to 8 minutes on 2 cores", file=sys.stderr, flush=True)
            game.wait_until_playing(180)
            shot("01-start")

            # Look around with the right button held, then back.
            game.input.look(240, 20, steps=2)
            shot("02-looked-around")
            game.input.look(-240, -20, steps=2)
            shot("03-looked-back")

            # Push with Shift and W until the game is won (or the time runs out).
            won = False
            with game.input.held("shift", "w"):
                started = time.monotonic()
                while time.monotonic() - started < limit and game.process.running():
                    if game.closing_screen_shown():
                        shot("05-won")
                        won = True
                        break
                    # Only the GIF's frames are kept, and as they were taken: converting every
                    # one would take time from the game being filmed.
                    frames.append(frame(f"frame-{len(frames):03d}"))
                    if len(frames) > gif_frames:
                        os.remove(frames[-gif_frames - 1])
                    if len(frames) == 10:
                        shot("04-mid-play")
                    if len(frames) % 10 == 0:
                        report_speed(game, time.monotonic() - started)
                    time.sleep(3)
            if not won:
                print("demo: time is up before the win; stopping the game", file=sys.stderr)
            else:
                game.wait_exit(30)

            if frames:
                subprocess.run(["convert", "-delay", "40", "-loop", "0", *frames[-gif_frames:],
                                "-resize", "512x", os.path.join(out, "demo.gif")], check=True)
            print(f"demo: done; see {out}", file=sys.stderr)
            return 0 if won else 2
        finally:
            for path in frames:
                if os.path.exists(path):
                    os.remove(path)
            game.stop()


if __name__ == "__main__":
    sys.exit(main())
