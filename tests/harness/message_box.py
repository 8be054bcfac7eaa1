"""The message box the Windows game shows in front of its window under Wine: found on the X
server as the player sees it, read through Windows' own window text, and dismissed with Return.

The Windows tools run through launchers beside the game's (KESTAVO_BIN): message-box-text
prints a box's text, hold-file holds a file open with no sharing until its input ends.
"""

import os
import subprocess
import time

from .game_process import owned_by_another, players_environment
from .x_input import xdotool

TITLE = "Kestavo"


def tool(name):
    """The launcher of one of the Windows test tools, beside the game's."""
    return os.path.join(os.path.dirname(os.environ.get("KESTAVO_BIN", "")), name)


def boxes(game):
    """The X windows of the game's process that are titled like it and owned by its window."""
    process = game.process
    found = xdotool(process.server, "search", "--onlyvisible", "--pid", process.process.pid,
                    "--name", f"^{TITLE}$", check=False)
    return [w for w in found.stdout.decode().split() if owned_by_another(process.server, w)]


def wait_for_box(game, timeout):
    """The X window of the game's message box once it shows; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shown = boxes(game)
        if shown:
            return shown[0]
        game._alive()
        time.sleep(0.1)
    raise AssertionError(f"no message box within {timeout} s: {game.stderr()}")


def box_text(game):
    """The lines of the shown box, as Windows holds its text."""
    said = subprocess.run([tool("message-box-text"), TITLE, "10"], capture_output=True,
                          env=players_environment(game.server.env), timeout=120)
    if said.returncode != 0:
        raise AssertionError(f"message-box-text found no box: {said.stderr!r}")
    return said.stdout.decode("utf-8").splitlines()


def press_return(game, box):
    """Return on the box, as a player dismisses it, and waits until it has gone."""
    info = game.server.run(["xwininfo", "-id", box]).stdout.decode()
    left, top = (int(info.split(f"Absolute upper-left {a}:")[1].split()[0]) for a in "XY")
    width, height = (int(info.split(f"{a}:")[1].split()[0]) for a in ("Width", "Height"))
    # Without a window manager, keys go to the window under the pointer.
    xdotool(game.server, "mousemove", left + width // 2, top + height // 4, "key", "Return")
    game.wait_for(lambda: not boxes(game), 60, "the box to go after Return")


class HeldFile:
    """A file held open with no sharing by another Windows program, until stop()."""

    def __init__(self, game, path):
        self.process = subprocess.Popen([tool("hold-file"), path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE,
                                        env=players_environment(game.server.env))
        line = self.process.stdout.readline().decode().strip()
        if line != "held":
            self.stop()
            raise AssertionError(f"hold-file did not hold {path}")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(60)
        self.process.stdout.close()
