"""The amd64 game and the arm64 one (under qemu-user) on the same map: their first frames.

Usage: first_frame.py AMD64_GAME ARM64_GAME MAP OUT_FOLDER [DRIVER]

ARM64_GAME is a launcher that runs the arm64 game under qemu-user. Both draw with Mesa's
DRIVER: softpipe unless named (docs/arm64.md says why not llvmpipe). Each runs on a private
Xvfb with MAP as its dat.raw. Compared: the opening frame (the fade starts black) and the first
frame in which the landscape's wireframe shows through the fade. The game ticks at most once a
frame, so where a frame takes longer than a tick (10 ms), as with softpipe on either, frame n
shows tick n whatever the speed: the arm64 frame must be, pixel for pixel, one of the frames
the amd64 game showed, all of which are taken from its start until well past the landscape's
(an X screenshot takes less time than a softpipe frame). Screenshots go to OUT_FOLDER.
"""

import os
import sys
import time

from harness import screen
from harness.game import GROUND, Game, Tools, line_pixels
from harness.x_server import XServer

WHOLE = (0, 0, 1024, 600)
# Wireframe pixels in GROUND for the landscape to count as drawn.
DRAWN = 1000


def opening_frame(game, timeout):
    """The first frame the game shows. Under emulation its window is up, still black, for
    seconds before that; no frame the game draws is black (the fade's first is not)."""
    deadline = time.monotonic() + timeout
    while True:
        shot = game.screenshot()
        if shot.pixels.count(0) < len(shot.pixels) * 99 // 100:
            return shot
        if time.monotonic() > deadline:
            raise AssertionError(f"the game's window stayed black for {timeout} s")
        time.sleep(0.05)


def arm64_frames(binary, map_bytes):
    """The opening frame and the first with the landscape, and what the game said."""
    with XServer() as server:
        game = Game(server, Tools(binary, ""), data={"dat.raw": map_bytes})
        try:
            game.start(600)
            first = opening_frame(game, 600)
            drawn = game.wait_until_drawn(GROUND, DRAWN, 600)
            return first, drawn, game.stderr()
        finally:
            game.stop()


def amd64_frames(binary, map_bytes, after_drawn=40, timeout=120):
    """Every frame shown from the opening one to after_drawn frames past the first with the
    landscape, each once."""
    with XServer() as server:
        game = Game(server, Tools(binary, ""), data={"dat.raw": map_bytes})
        try:
            game.start(timeout)
            shown = [opening_frame(game, timeout)]
            deadline = time.monotonic() + timeout
            drawn_at = None
            while time.monotonic() < deadline:
                shot = game.screenshot()
                if shot.pixels == shown[-1].pixels:
                    continue
                shown.append(shot)
                if drawn_at is None and line_pixels(shot, GROUND) > DRAWN:
                    drawn_at = len(shown) - 1
                if drawn_at is not None and len(shown) > drawn_at + after_drawn:
                    return shown
            raise AssertionError(f"the amd64 game showed {len(shown)} frames in {timeout} s, "
                                 f"the landscape in {'none' if drawn_at is None else 'some'}")
        finally:
            game.stop()


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    amd64_game, arm64_game, map_path, out = argv[1:5]
    driver = argv[5] if len(argv) == 6 else "softpipe"
    with open(map_path, "rb") as raw:
        map_bytes = raw.read()
    os.environ["LIBGL_ALWAYS_SOFTWARE"] = "1"
    os.environ["GALLIUM_DRIVER"] = driver
    began = time.monotonic()
    amd64 = amd64_frames(amd64_game, map_bytes)
    amd64_seconds = time.monotonic() - began
    began = time.monotonic()
    arm64_first, arm64_drawn, said = arm64_frames(arm64_game, map_bytes)
    print(f"amd64: {len(amd64)} frames taken in {amd64_seconds:.0f} s; arm64: its first "
          f"landscape frame in {time.monotonic() - began:.0f} s")
    arm64_first.save(os.path.join(out, "arm64-first.ppm"))
    arm64_drawn.save(os.path.join(out, "arm64-drawn.ppm"))
    amd64[0].save(os.path.join(out, "amd64-first.ppm"))

    failures = []
    opening = screen.changed_pixels(amd64[0], arm64_first, WHOLE, 1)
    print(f"opening frame: {opening} of {1024 * 600} pixels differ")
    if opening:
        failures.append("the opening frames differ")
    differences = [screen.changed_pixels(shot, arm64_drawn, WHOLE, 1) for shot in amd64]
    nearest = min(range(len(amd64)), key=differences.__getitem__)
    amd64[nearest].save(os.path.join(out, "amd64-drawn.ppm"))
    print(f"first frame with the landscape ({line_pixels(arm64_drawn, GROUND)} wireframe "
          f"pixels): {differences[nearest]} pixels differ from amd64's frame {nearest}, the "
          f"nearest of its {len(amd64)}")
    if differences[nearest]:
        failures.append("the arm64 frame is none of the amd64 game's")
    for failure in failures:
        print(f"first_frame: {failure}", file=sys.stderr)
    if failures:
        print(f"first_frame: the arm64 game said: {said.strip()}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
