"""The game under test as a player sees it: its process, its window on screen, and input,
built from the package's smaller modules."""

import os
import re
import shutil
import subprocess
import time
import unittest

from . import heads_up, screen
from .frame_watch import FrameWatch
from .game_process import GameExited, GameProcess
from .x_input import Input
from .x_server import XServer

DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"

# The heads-up text sits at the left; in every scene the tests use, this stretch shows sky.
SKY = (600, 10, 1000, 100)
# The lower part of the window, where the landscape lies when the view is level.
GROUND = (0, 320, 1024, 600)
# Most of the window below the heads-up text.
SCENE = (0, 120, 1024, 600)
# Columns of the window whose skyline is compared.
SKYLINE_STEP = 8
# The speed that wins, as the goal line says.
WINNING_SPEED = 850
# Pointer travel that turns the view 1.5 radians: from level to nearly straight up.
SKY_TURN = 600


class Tools:
    """Where the built programs are: the game, the close-request tool and a good font."""

    def __init__(self, game, close_tool, font=DEFAULT_FONT):
        self.game = game
        self.close_tool = close_tool
        self.font = font

    @classmethod
    def from_environment(cls):
        """As the build's test entries name them (KESTAVO_BIN, KESTAVO_CLOSE, KESTAVO_FONT)."""
        return cls(os.environ.get("KESTAVO_BIN", ""), os.environ.get("KESTAVO_CLOSE", ""),
                   os.environ.get("KESTAVO_FONT", DEFAULT_FONT))


def line_pixels(image, box):
    """Pixels of the landscape's wireframe: coloured, unlike the white sky, the black text and
    the grey of a half-lifted fade."""
    return sum(1 for p in image.region(box, 2) if max(p) - min(p) > 40)


def redness(image, box):
    """Where the wireframe's colour lies from blue (0) to red (1), None without wireframe pixels.
    Mixing with white (fog, the gaps between lines) or black (a fade) shrinks red's and blue's
    excess over green by the same share, so their ratio is the colour's own in any view."""
    red = blue = 0
    for r, g, b in image.region(box, 2):
        if max(r, g, b) - min(r, g, b) > 40:
            red += r - g
            blue += b - g
    return red / (red + blue) if red + blue else None


def skyline(image):
    """The top of the wireframe in every SKYLINE_STEP-th column, None where there is none."""
    tops = []
    for x in range(0, image.width, SKYLINE_STEP):
        tops.append(next((y for y in range(120, image.height)
                          if image.pixel(x, y)[2] - image.pixel(x, y)[0] > 60), None))
    return tops


def skyline_spread(tops):
    """How far the skyline moves up and down across the window, in pixels.

    A flat ground (no height map) has a straight horizon; the default landscape's hills make
    the skyline wander by tens of pixels."""
    found = sorted(top for top in tops if top is not None)
    if len(found) < 10:
        return 0
    return found[len(found) * 9 // 10] - found[len(found) // 10]


def skyline_difference(a, b):
    """The mean distance, in pixels, between two skylines where both show the ground."""
    pairs = [(x, y) for x, y in zip(a, b) if x is not None and y is not None]
    if len(pairs) <= len(a) // 2:
        raise AssertionError("too few columns show the ground to compare skylines")
    return sum(abs(x - y) for x, y in pairs) / len(pairs)


class Game:
    """A game started on a server: its process, what its window shows, and input aimed at it."""

    def __init__(self, server, tools, data=None, font=True, cwd=None, user=None, home=False,
                 inject=None):
        """data: names in data/ to their bytes (see GameProcess); font puts a good fon.ttf there;
        cwd: the working folder, by default a fresh one holding data/; user, home and inject:
        see GameProcess."""
        self.server = server
        self.tools = tools
        self.process = GameProcess(server, tools.game, data, cwd, user, home, inject)
        if font:
            shutil.copy(tools.font, os.path.join(self.process.data_dir, "fon.ttf"))
        self.input = None

    @property
    def data_dir(self):
        return self.process.data_dir

    def start(self, timeout=30):
        """Starts the game and waits for its window to show."""
        self.process.start()
        self.process.wait_for_window(timeout)
        self.input = Input(self.server, self.process.origin, self.process.size,
                           self.process.window)
        return self

    def first_frame(self):
        """The window's content when it first showed: the opening fade's first frame."""
        return self.process.first_frame

    def screenshot(self):
        (x, y), (width, height) = self.process.origin, self.process.size
        return screen.screenshot(self.server, x, y, width, height)

    def wait_for(self, condition, timeout, what, interval=0.25):
        """Polls condition until it returns something true, and returns that."""
        deadline = time.monotonic() + timeout
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out after {timeout} s waiting for {what}")
            time.sleep(interval)

    def _alive(self):
        if not self.process.running():
            raise GameExited(f"the game exited with {self.process.process.returncode}: "
                             f"{self.process.stderr()}")

    def look_at_sky(self):
        """Turns the view up, off the landscape. Drawing the landscape is most of a frame's cost
        on a software renderer; the sky costs little, so tests wait there. R turns it back."""
        # In two moves: a move the game overwrites before reading it still leaves the other.
        self.input.look(0, -SKY_TURN, steps=2)

    def wait_until_playing(self, timeout=60):
        """Waits for the opening fade to end: the sky at full white. From then on the game reads
        input and close requests."""
        def sky_white():
            self._alive()
            return screen.brightness(self.screenshot().region(SKY, 4)) > 250
        self.wait_for(sky_white, timeout, "the opening fade to end (white sky)")

    def wait_until_drawn(self, box, lines=1000, timeout=60):
        """Waits for the landscape's wireframe in box, whether or not a fade still covers it;
        returns that screenshot."""
        def wireframe():
            self._alive()
            shot = self.screenshot()
            return shot if line_pixels(shot, box) > lines else None
        return self.wait_for(wireframe, timeout, f"the landscape's wireframe (>{lines} pixels)")

    def wait_until_still(self, box=None, timeout=30, agree=None):
        """Waits until two screenshots with a whole new frame of the game between them agree:
        pixel for pixel in box, or as agree(earlier, later) says. Returns the later. Counting
        frames, not seconds, holds however slowly it draws."""
        if agree is None:
            def agree(earlier, later):
                return screen.changed_pixels(earlier, later, box) == 0
        with FrameWatch(self.server.display, self.process.window) as frames:
            shots = [self.screenshot()]

            def still():
                self._frames_shown(frames, 2, timeout)
                shots.append(self.screenshot())
                return agree(shots[-2], shots[-1])
            self.wait_for(still, timeout, "the picture to stop changing", interval=0)
        return shots[-1]

    def wait_until_resting(self, box, timeout=60, readings=4):
        """Waits until the ball rests with the landscape drawn in box, and returns that
        screenshot. At rest Bullet puts the ball to sleep with the small speed it last had, which
        then reads the same in every frame; so the speed must read the same, above 0 and under
        0.5, on readings screenshots in a row with a whole new frame between each. Every frame on
        the ground ticks the physics, and a falling ball's speed grows each tick; a landing reads
        0 for a tick or two, and so does a ball that R holds at its start, which R's repeats may
        do for some frames after R was let go."""
        speeds = []
        shot = None
        deadline = time.monotonic() + timeout
        with FrameWatch(self.server.display, self.process.window) as frames:
            while time.monotonic() < deadline:
                self._frames_shown(frames, 2, timeout)
                shot = self.screenshot()
                speeds.append(self.speed(shot))
                last = speeds[-readings:]
                if (len(last) == readings and last[0] is not None and 0 < last[0] < 0.5
                        and last.count(last[0]) == readings and line_pixels(shot, box) > 1000):
                    return shot
        raise AssertionError(f"the ball did not come to rest in {timeout} s: the speed read "
                             f"{speeds[-8:]}, with {line_pixels(shot, box) if shot else 0} "
                             "wireframe pixels")

    def view_from_start(self):
        """The view from the start while R holds the ball there: the same for a landscape on
        every run, whatever the ball did before. Two screenshots with a new frame between them
        must agree on the skyline: on a loaded machine, two taken a moment apart can both show
        the frame from before R."""
        with self.input.held("r"):
            return self.wait_until_still(agree=lambda earlier, later:
                                         skyline(earlier) == skyline(later))

    def opening_frames(self, until=96, timeout=60):
        """Screenshots of the opening fade's frames, one after each new frame the game shows,
        by the sky's brightness (0: black), until the sky reaches `until`. Each frame takes one
        tick and each tick lifts the fade one step, so a brightness names one frame of the
        game: two runs caught at different moments still agree on what each level shows."""
        shots = {}
        with FrameWatch(self.server.display, self.process.window) as frames:
            while not shots or max(shots) < until:
                shot = self.screenshot()
                shots.setdefault(round(screen.brightness(shot.region(SKY, 4))), shot)
                self._frames_shown(frames, 1, timeout)
        return shots

    def wait_frames(self, count, timeout=60):
        """Waits until the game has shown count more frames."""
        with FrameWatch(self.server.display, self.process.window) as frames:
            self._frames_shown(frames, count, timeout)

    def _frames_shown(self, frames, count, timeout):
        # A frame drawn before the call may still be counted: one of the count can be old.
        frames.frames()
        shown = 0
        deadline = time.monotonic() + timeout
        while shown < count:
            self._alive()
            if time.monotonic() > deadline:
                raise AssertionError(f"the game showed {shown} of {count} frames in {timeout} s")
            time.sleep(0.01)
            shown += frames.frames()

    def read_speed_line(self, image=None):
        return screen.read_text(image or self.screenshot(), heads_up.speed_box())

    def speed(self, image=None):
        """The number on the speed line (of image, else of a fresh screenshot), or None when it
        cannot be read."""
        match = re.search(r"S\w*ee\w*:?\s*(-?[0-9][0-9.]*(?:e[-+]?\d+)?)",
                          self.read_speed_line(image))
        if not match:
            return None
        try:
            return float(match.group(1))
        except ValueError:
            return None

    def frame_with_speed(self, timeout=30):
        """A screenshot whose speed line reads as a number, and that number."""
        def readable():
            self._alive()
            shot = self.screenshot()
            value = self.speed(shot)
            return (shot, value) if value is not None else None
        return self.wait_for(readable, timeout, "a frame whose speed line reads")

    def wait_for_speed(self, predicate, timeout, what):
        def check():
            self._alive()
            value = self.speed()
            return value is not None and predicate(value)
        self.wait_for(check, timeout, what, interval=0.5)

    def closing_screen_shown(self):
        """Black, with white text only in the closing line's corner: that screenshot, else
        False."""
        if not self.process.running():
            return False
        shot = self.screenshot()
        width, height = self.process.size
        corner = heads_up.closing_box(width, height)
        white = screen.count_white(shot.region(corner, 2))
        rest = screen.brightness(shot.region((0, 0, width, corner[1]), 8))
        return shot if white > 50 and rest < 5 else False

    def request_close(self):
        self.process.request_close(self.tools.close_tool)

    def wait_exit(self, timeout=60):
        return self.process.wait_exit(timeout)

    def stdout(self):
        return self.process.stdout()

    def stderr(self):
        return self.process.stderr()

    def own_lines(self):
        return self.process.own_lines()

    def stop(self):
        if self.input:
            self.input.key_up("shift", "w", "a", "s", "d", "r")
        self.process.remove()


class GameTestCase(unittest.TestCase):
    """Each test gets its own X server; games it starts are stopped at the end."""

    reset_server = False
    # openbox manages the server's windows (the Windows stage asks for it too).
    window_manager = False

    def setUp(self):
        self.tools = Tools.from_environment()
        if not self.tools.game or not self.tools.close_tool:
            self.fail("KESTAVO_BIN and KESTAVO_CLOSE must name the built programs")
        # KESTAVO_WINDOW_MANAGER (the Windows stage): the server runs openbox.
        self.server = XServer(reset=self.reset_server,
                              window_manager=self.window_manager
                              or bool(os.environ.get("KESTAVO_WINDOW_MANAGER")))
        self.addCleanup(self.server.stop)
        # KESTAVO_WINE_RUN (the Windows stage): Wine's desktop lives on the X server it was
        # started on, so each test's games get a Wine session of their own, ended before its
        # server is.
        wine_run = os.environ.get("KESTAVO_WINE_RUN")
        if wine_run:
            self.end_wine(wine_run)
            self.addCleanup(self.end_wine, wine_run)

    @staticmethod
    def end_wine(wine_run):
        subprocess.run([wine_run, "--stop"], check=False, timeout=60)

    def prepare_game(self, **kwargs):
        """A game set up but not started, stopped at the end of the test."""
        game = Game(self.server, self.tools, **kwargs)
        self.addCleanup(game.stop)
        return game

    def game(self, **kwargs):
        return self.prepare_game(**kwargs).start()

    def close_politely(self, game, timeout=60):
        """A window-manager close request: the game fades out and exits with status 0."""
        game.request_close()
        self.assertEqual(game.wait_exit(timeout), 0, game.stderr())
