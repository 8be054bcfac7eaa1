"""The game under each window manager players use, one server and one game each: the window
opens at its fixed size and shows the same picture as on a bare server; the focus taken away
in the middle of a look, with W held, and given back leaves the pointer shown and no key held;
it minimises and comes back still playing; and the manager's own close key fades it out to an
exit status of 0."""

import collections
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import heads_up, maps, screen
from harness.desktop import SessionBus
from harness.game import GROUND, SKY, Game, Tools
from harness.game_process import GameExited
from harness.x_display import XDisplay
from harness.x_input import xdotool
from harness.x_server import OPENBOX, XServer

SIZE = (1024, 600)
# Each cell of the picture is compared on its own: a part drawn wrong, moved or covered by a
# frame shows in its cells however well the rest agrees.
CELL = (128, 100)
# Share of a cell's pixels that may differ from the bare server's picture: a wireframe line a
# pixel over.
CELL_SLACK = 0.02

WindowManager = collections.namedtuple("WindowManager", "name command bus minimises")
# command: run with HOME and XDG_CONFIG_HOME a fresh folder (FOLDER in it is replaced by that
# folder), so that nobody's own settings change the case and nothing is written in theirs.
FOLDER = "<folder>"
I3_CONFIG = """\
font pango:DejaVu Sans 8
bindsym Mod1+F4 kill
"""
WINDOW_MANAGERS = (
    WindowManager("openbox", OPENBOX, bus=False, minimises=True),
    # xfwm4 will not run without its settings daemon, which the session bus starts.
    WindowManager("xfwm4", ["xfwm4", "--compositor=off"], bus=True, minimises=True),
    WindowManager("xfwm4 compositing", ["xfwm4", "--compositor=on"], bus=True, minimises=True),
    # Its default binding closes with Mod+Shift+Q; the others' Alt+F4 is bound here instead.
    WindowManager("i3", ["i3", "-c", os.path.join(FOLDER, "i3.conf")], bus=False,
                  minimises=False),
    WindowManager("fluxbox", ["fluxbox"], bus=False, minimises=True),
    WindowManager("icewm", ["icewm"], bus=False, minimises=True),
)


def differing_cells(reference, shot):
    """The cells of the picture (left, top) where shot differs from reference in more than
    CELL_SLACK of the pixels, the speed line's own (its number is the ball's) left out."""
    width, height = SIZE
    speed = heads_up.speed_box()
    cells = []
    for top in range(0, height, CELL[1]):
        for left in range(0, width, CELL[0]):
            pixels = [(x, y) for y in range(top, min(top + CELL[1], height), 2)
                      for x in range(left, min(left + CELL[0], width), 2)
                      if not (speed[0] <= x < speed[2] and speed[1] <= y < speed[3])]
            changed = sum(1 for x, y in pixels if reference.pixel(x, y) != shot.pixel(x, y))
            if changed > CELL_SLACK * len(pixels):
                cells.append((left, top))
    return cells


def view_at_rest(game):
    """The level view from the start once the ball, dropped there, rests on the plateau: the
    same picture on every run."""
    return game.wait_until_resting(GROUND)


class WindowManagerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tools = Tools.from_environment()
        if not cls.tools.game or not cls.tools.close_tool:
            raise RuntimeError("KESTAVO_BIN and KESTAVO_CLOSE must name the built programs")
        # The picture to compare with: the view from the start on a server without a manager.
        with XServer() as server:
            game = Game(server, cls.tools, data={"dat.raw": maps.PLATEAU})
            try:
                game.start()
                game.wait_until_playing()
                cls.reference = view_at_rest(game)
            finally:
                game.stop()

    def test_under_each_window_manager(self):
        for manager in WINDOW_MANAGERS:
            with self.subTest(window_manager=manager.name):
                if not shutil.which(manager.command[0]):
                    self.skipTest(f"{manager.command[0]} is not installed")
                self.check_under(manager)

    def check_under(self, manager):
        folder = tempfile.mkdtemp(prefix="kestavo-wm-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        with open(os.path.join(folder, "i3.conf"), "w", encoding="utf-8") as config:
            config.write(I3_CONFIG)
        env = [f"HOME={folder}", f"XDG_CONFIG_HOME={os.path.join(folder, '.config')}"]
        if manager.bus:
            bus = SessionBus()
            self.addCleanup(bus.stop)
            env += [f"{name}={value}" for name, value in bus.env.items()]
        command = ["env", *env, *[word.replace(FOLDER, folder) for word in manager.command]]
        server = XServer(window_manager=command)
        try:
            game = Game(server, self.tools, data={"dat.raw": maps.PLATEAU})
            try:
                game.start()
                with self.subTest(window_manager=manager.name, check="opens"):
                    self.check_opens(game)
                with self.subTest(window_manager=manager.name, check="focus"):
                    self.check_focus_away_and_back(server, game)
                with self.subTest(window_manager=manager.name, check="minimise"):
                    if not manager.minimises:
                        self.skipTest(f"{manager.name} has no minimised state")
                    self.check_minimise_and_restore(server, game)
                with self.subTest(window_manager=manager.name, check="close"):
                    self.check_close_key(server, game)
            finally:
                game.stop()
        finally:
            server.stop()

    def check_drawn_right(self, game, when):
        game.process.find_window()
        self.assertEqual(game.process.size, SIZE, when)
        # A manager may still move the window while the ball comes to rest; the shot is then
        # of the old place, so it is taken again where the window now is.
        for _ in range(3):
            origin = game.process.origin
            shot = view_at_rest(game)
            game.process.find_window()
            if game.process.origin == origin:
                break
        cells = differing_cells(self.reference, shot)
        self.assertEqual(cells, [], f"cells (left, top) drawn unlike on a bare server {when}")

    def check_opens(self, game):
        game.wait_until_playing()
        self.check_drawn_right(game, "once open")

    def rest(self, game):
        """The ball resting on the plateau, the view level, where W pushes at full strength."""
        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 12, 20, "R to hold the ball at its start")
        game.wait_for_speed(lambda v: v < 0.5, 30, "the ball to land on the plateau and rest")

    def other_window(self, server):
        """xmessage in the screen's top-left corner, clear of the game's window; its id and a
        point inside it."""
        other = server.start(["xmessage", "-geometry", "+0+0", "elsewhere"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        found = xdotool(server, "search", "--sync", "--onlyvisible", "--class", "Xmessage")
        window = found.stdout.decode().split()[0]
        shape = xdotool(server, "getwindowgeometry", "--shell", window).stdout.decode()
        fields = dict(line.split("=", 1) for line in shape.split())
        return window, (int(fields["X"]) + 5, int(fields["Y"]) + 5)

    def activate(self, server, window, away_from=None):
        """The focus given as a pager gives it (_NET_ACTIVE_WINDOW), through the manager: to
        window, or, with away_from, at least away from that (fluxbox keeps it on a window of its
        own for xmessage, which takes no focus itself)."""
        xdotool(server, "windowactivate", "--sync", window)
        focused = xdotool(server, "getwindowfocus").stdout.decode().strip()
        if away_from:
            self.assertNotEqual(focused, away_from, "the window manager kept the focus there")
        else:
            self.assertEqual(focused, window, "the window manager should have given it the focus")

    def check_focus_away_and_back(self, server, game):
        other, (x, y) = self.other_window(server)
        # The manager may give a new window the focus late: it goes there first, then back.
        self.activate(server, other, away_from=game.process.window)
        self.activate(server, game.process.window)
        self.rest(game)
        cx, cy = game.input.centre()
        # Looking around with W held: the pointer hidden at the centre, the ball pushed.
        xdotool(server, "mousemove", cx, cy, "mousedown", 3, "mousemove", cx + 40, cy,
                "keydown", "w")
        try:
            game.wait_for(lambda: game.input.pointer() == (cx, cy), 30,
                          "the game to take the pointer back to its centre while looking")
            with XDisplay(server.display) as display:
                self.assertFalse(display.cursor_shown(), "looking should hide the pointer")
            game.wait_for_speed(lambda v: v > 2, 30, "W to push the ball")
            # The focus goes while both are held; they are let go in the other window.
            self.activate(server, other, away_from=game.process.window)
            xdotool(server, "mousemove", x, y, "keyup", "w", "mouseup", 3)
        finally:
            xdotool(server, "keyup", "w", "mouseup", 3, check=False)
        game.wait_frames(5)
        self.activate(server, game.process.window)
        xdotool(server, "mousemove", cx + 100, cy + 50)
        game.wait_frames(10)
        self.assertEqual(game.input.pointer(), (cx + 100, cy + 50),
                         "the game moved the pointer after the look had ended")
        with XDisplay(server.display) as display:
            self.assertTrue(display.cursor_shown(), "the pointer stays hidden over the game")
        # Nothing held: the ball rolls out, it is not pushed on.
        _, before = game.frame_with_speed()
        game.wait_frames(30)
        _, after = game.frame_with_speed()
        self.assertLess(after, before + 3, "W counts as held after the focus came back")

    def check_minimise_and_restore(self, server, game):
        window = game.process.window
        origin = game.process.origin
        xdotool(server, "windowminimize", "--sync", window)
        game.wait_for(lambda: "IsUnMapped" in server.run(["xwininfo", "-id", window]).stdout
                      .decode(), 10, "the window to be gone from the screen", interval=0.1)
        # A moment hidden: the game plays on, unseen.
        time.sleep(1)
        self.assertTrue(game.process.running(), game.stderr())
        self.activate(server, window)
        game.wait_frames(5)
        self.assertEqual(game.process.find_window(), window, "the window did not come back")
        self.assertEqual(game.process.origin, origin, "it came back elsewhere")
        # R puts the ball back and levels the view, and the ball comes to rest, only if the game
        # still ticks; the picture shows it drawn.
        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 12, 20, "R to hold the ball at its start")
        self.check_drawn_right(game, "after minimising and restoring")
        game.look_at_sky()

    def check_close_key(self, server, game):
        """Alt+F4, which each of these managers (i3 by the binding above) turns into the
        close request its frame's button sends."""
        self.activate(server, game.process.window)
        game.wait_until_playing()
        window = game.process.window
        xdotool(server, "key", "alt+F4")
        darkest = 255
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            shot = game.screenshot()
            try:
                # Only while the window still shows does the shot show the game.
                if game.process.find_window() != window:
                    break
            except GameExited:
                break
            darkest = min(darkest, screen.brightness(shot.region(SKY, 8)))
        self.assertEqual(game.wait_exit(30), 0, game.stderr())
        self.assertLess(darkest, 128, "the game should fade out before it exits")

if __name__ == "__main__":
    unittest.main()
