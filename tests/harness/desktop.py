"""What a desktop session has beside its X server that the game may use: a session bus of its
own and a notification daemon (dunst) showing on that server, each stopped by its process id.

Notifications are read back from the screen (OCR) in the box dunst draws above every window,
and counted through dunst's own control command.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from . import screen
from .game_process import _field
from .x_input import xdotool
from .x_server import SCREEN

# Black on white in a large face, every notification kept until closed: OCR reads it well, and
# none goes away before it is read.
DUNST_CONFIG = """\
[global]
    font = DejaVu Sans 14
    width = 1200
    height = 400
    origin = top-left
    offset = 0x0
    frame_width = 0
    padding = 16
    horizontal_padding = 16
    word_wrap = no
    ellipsize = end
    format = "%s\\n%b"
"""
URGENCY = """\
[urgency_{0}]
    background = "#ffffff"
    foreground = "#000000"
    timeout = 0
"""


class SessionBus:
    """A private session bus alone (dbus-daemon on a socket in a folder of its own), for a
    program that will not start without one (xfwm4 keeps its settings behind it), stopped by
    its process id. env holds what the session's programs find it by; the services it starts
    on demand leave with it."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kestavo-bus-")
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             f"--address=unix:path={os.path.join(self.folder, 'bus')}", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            self.stop()
            raise RuntimeError("dbus-daemon did not start")
        # No accessibility bus: GTK would start one more daemon on it that outlives the test.
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": "1"}

    def stop(self):
        if self.bus.poll() is None:
            self.bus.terminate()
            try:
                self.bus.wait(5)
            except subprocess.TimeoutExpired:
                self.bus.kill()
                self.bus.wait()
        self.bus.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class NotificationSession:
    """A private session bus, and dunst on `server` serving org.freedesktop.Notifications on
    it. env holds what a session's programs find it by."""

    def __init__(self, server):
        self.server = server
        self.folder = tempfile.mkdtemp(prefix="kestavo-desktop-")
        self.bus = None
        self.dunst = None
        self.env = {}
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        self.bus = SessionBus()
        self.env = self.bus.env
        config = os.path.join(self.folder, "dunstrc")
        with open(config, "w") as out:
            out.write(DUNST_CONFIG)
            for urgency in ("low", "normal", "critical"):
                out.write(URGENCY.format(urgency))
        self.dunst = subprocess.Popen(["dunst", "-conf", config], env=self.environment(),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while self.count() is None:
            if time.monotonic() > deadline or self.dunst.poll() is not None:
                raise RuntimeError("dunst did not take the notification service")
            time.sleep(0.1)

    def environment(self):
        return dict(self.server.env, **self.env)

    def count(self):
        """How many notifications dunst has had (shown, waiting and in its history), or None
        while it does not answer."""
        total = 0
        for which in ("displayed", "waiting", "history"):
            said = subprocess.run(["dunstctl", "count", which], env=self.environment(),
                                  capture_output=True, timeout=30)
            if said.returncode != 0 or not said.stdout.strip().isdigit():
                return None
            total += int(said.stdout)
        return total

    def shown_text(self):
        """The text of the box dunst shows above every window, as OCR reads it off the screen,
        line by line; empty while it shows none."""
        found = xdotool(self.server, "search", "--onlyvisible", "--classname", "^dunst$",
                        check=False)
        for window in found.stdout.decode().split():
            info = self.server.run(["xwininfo", "-id", window], check=False).stdout.decode()
            if "IsViewable" not in info:
                continue
            left, top, width, height = (
                _field(info, name) for name in
                ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
            # The box may reach past the screen's edge, which holds nothing to read.
            screen_width, screen_height = (int(n) for n in SCREEN.split("x")[:2])
            width, height = min(width, screen_width - left), min(height, screen_height - top)
            image = screen.screenshot(self.server, left, top, width, height)
            return screen.read_lines(image, (0, 0, width, height))
        return []

    def held_still(self):
        """Stops dunst, as a desktop too busy to answer; returns a call that lets it go on."""
        self.dunst.send_signal(signal.SIGSTOP)
        return lambda: self.dunst.send_signal(signal.SIGCONT)

    def stop(self):
        if self.dunst and self.dunst.poll() is None:
            self.dunst.send_signal(signal.SIGCONT)
            self.dunst.terminate()
            try:
                self.dunst.wait(5)
            except subprocess.TimeoutExpired:
                self.dunst.kill()
                self.dunst.wait()
        if self.bus:
            self.bus.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
