#!/usr/bin/env python3
"""A headless demo: the game under a private Xvfb, played by a short input script.

Saves screenshots and an animated GIF into the folder given (default demo-out/), then stops
everything it started.
"""

import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "demo-out"))
    limit = float(os.environ.get("KESTAVO_DEMO_SECONDS", "600"))
    os.makedirs(out, exist_ok=True)
    harness.GAME = os.path.join(ROOT, "build", "src", "kestavo")
    retry = os.path.join(ROOT, "build", "tests", "libx-open-retry.so")
    if os.path.exists(retry):
        harness.X_RETRY = retry
    server = harness.XServer()
    game = harness.Game(server, font=False, cwd=ROOT)  # plays from the project's own data/
    frames = []

    def shot(name):
        path = os.path.join(out, name + ".ppm")
        game.screenshot(save_as=path)
        png = os.path.join(out, name + ".png")
        subprocess.run(["convert", path, png], check=True)
        os.remove(path)
        return png

    try:
        game.start()
        print(f"demo: playing on {server.display}; pictures go to {out}", file=sys.stderr)
        game.wait_until_playing(180)
        shot("01-start")

        # Look around with the right button held.
        x, y = game.origin
        cx, cy = x + 512, y + 300
        server.run(["xdotool", "mousemove", str(cx), str(cy), "mousedown", "3"])
        time.sleep(1)
        for step in range(8):
            server.run(["xdotool", "mousemove", str(cx + 120), str(cy + 10)])
            time.sleep(0.4)
        shot("02-looked-around")
        for step in range(8):
            server.run(["xdotool", "mousemove", str(cx - 120), str(cy - 10)])
            time.sleep(0.4)
        server.run(["xdotool", "mouseup", "3"])
        shot("03-looked-back")

        # Push with Shift and W until the game is won (or the time runs out).
        game.key_down("shift", "w")
        started = time.time()
        won = False
        while time.time() - started < limit:
            if game.process.poll() is not None:
                break
            if game.closing_screen_shown():
                shot("05-won")
                won = True
                break
            frames.append(shot(f"frame-{len(frames):03d}"))
            if len(frames) == 10:
                shot("04-mid-play")
            time.sleep(3)
        game.key_up("shift", "w")
        if not won:
            print("demo: time is up before the win; closing the game", file=sys.stderr)
            game.process.terminate()
        game.process.wait(30)

        if frames:
            subprocess.run(["convert", "-delay", "40", "-loop", "0", *frames[-40:],
                            "-resize", "512x", os.path.join(out, "demo.gif")], check=True)
        for frame in frames:
            os.remove(frame)
        print(f"demo: done; see {out}", file=sys.stderr)
        return 0 if won else 2
    finally:
        game.key_up("shift", "w")
        game.process and game.process.poll() is None and game.process.kill()
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
