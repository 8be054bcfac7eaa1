"""Keyboard and mouse input through XTEST (xdotool), and the one place in the Python tests and
benchmarks that runs xdotool, but for two: the GL suite's CameraTest presses its keys with it
directly, and tests/e2e/test_displays.py looks for the game's window by name alone, on
displays where the game may run behind a wrapper (ssh) whose pid is not the game's.

The server's key and button state changes as with a real keyboard and mouse: the game reads
that state, not only the events.
"""

import contextlib
import re
import subprocess
import time

from .frame_watch import FrameWatch

# The longest the game may take to put the pointer back while it draws no frame: a tick puts
# it back, and each frame follows a tick, so a game that draws frames waits `timeout` only.
STARVED_SECONDS = 300


def xdotool(server, *words, check=True, wait=True):
    """Runs xdotool on the server with these words: one command, or a script of commands in a
    row ("keydown", "w", "sleep", 3, "keyup", "w"). Returns its result, or with wait=False its
    process at once."""
    command = ["xdotool", *[str(word) for word in words]]
    if wait:
        return server.run(command, check=check)
    return server.start(command)


def windows_of(pid, name, env=None):
    """The ids of the windows of process pid whose names match the pattern name, on the
    display that env (default: this process's environment) names; for a display that is not
    an XServer of the harness's own."""
    found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", name], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           timeout=60)
    return found.stdout.split()


class Input:
    """Input aimed at one window, given by its top-left corner and size on the screen."""

    def __init__(self, server, origin, size, window=None):
        """window: the X window whose frames bound the waits for the game (see look)."""
        self.server = server
        self.origin = origin
        self.size = size
        self.window = window

    def centre(self):
        (x, y), (width, height) = self.origin, self.size
        return x + width // 2, y + height // 2

    def _xdotool(self, *arguments, check=True):
        return xdotool(self.server, *arguments, check=check)

    def script(self, *words):
        """Starts an input script (see xdotool) and returns its process at once; keys go to the
        window under the pointer, so point_at_centre first."""
        return xdotool(self.server, *words, wait=False)

    def point_at_centre(self):
        # Without a window manager, keys go to the window under the pointer.
        self._xdotool("mousemove", *self.centre())

    def key_down(self, *keys):
        self.point_at_centre()
        self._xdotool("keydown", *keys)

    def key_up(self, *keys):
        self._xdotool("keyup", *keys, check=False)

    @contextlib.contextmanager
    def held(self, *keys):
        """Keys held down for the duration. The server repeats a held key's press, as a
        keyboard does."""
        self.key_down(*keys)
        try:
            yield
        finally:
            self.key_up(*keys)

    def pointer(self):
        """Where the pointer is on the screen."""
        out = self._xdotool("getmouselocation").stdout.decode()
        match = re.search(r"x:(-?\d+) y:(-?\d+)", out)
        return int(match.group(1)), int(match.group(2))

    def _move_and_wait_for_return(self, x, y, timeout):
        """Moves the pointer and waits for the game's look step to put it back to the centre:
        timeout seconds, and, with the window known, as long as the game showed fewer than
        two frames meanwhile (a machine too busy to draw), up to STARVED_SECONDS."""
        with contextlib.ExitStack() as stack:
            frames = None
            if self.window:
                frames = stack.enter_context(FrameWatch(self.server.display, self.window))
            self._xdotool("mousemove", x, y)
            started = time.monotonic()
            shown = 0
            while self.pointer() != self.centre():
                waited = time.monotonic() - started
                shown += frames.frames() if frames else 2
                if waited > STARVED_SECONDS or (waited > timeout and shown >= 2):
                    raise AssertionError(
                        "the game did not take the pointer back to the centre while the right "
                        f"button was held ({shown if frames else 'uncounted'} frames shown in "
                        f"{waited:.0f} s)")
                time.sleep(0.02)

    def look(self, dx, dy, steps=1, settle_ticks=6, timeout=30):
        """Turns the view as a player does: the right button held, the pointer moved off the
        window's centre by (dx, dy) in all, in equal steps, then held still while the turn
        plays out. The view turns by 0.0025 radians per pixel.

        While the button is held the game reads the pointer on every tick and puts it back to
        the centre; that return shows when a tick has read it.
        """
        x, y = self.centre()
        self._xdotool("mousemove", x, y, "mousedown", 3)
        try:
            # The first tick with the button held only takes the pointer to the centre.
            self._move_and_wait_for_return(x + 1, y, timeout)
            for _ in range(steps):
                self._move_and_wait_for_return(x + dx // steps, y + dy // steps, timeout)
            # A move turns the view over the next ticks, by half of what is left each time.
            for i in range(settle_ticks):
                self._move_and_wait_for_return(x + (1 if i % 2 else -1), y, timeout)
        finally:
            self._xdotool("mouseup", 3, check=False)
