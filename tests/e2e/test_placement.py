"""Where the window opens: whole on the screen, centred in the part the window manager leaves
free of its panels, at its fixed size, on laptop to large screens, with and without openbox."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import maps
from harness.game import Game, Tools
from harness.x_input import xdotool
from harness.x_server import XServer

WIDTH, HEIGHT = 1024, 600
SCREENS = ((1366, 768), (1920, 1080), (2560, 1440))


def cardinals(server, *where, name):
    """A CARDINAL list property (of the root with where ("-root",), else ("-id", window)), or
    None when it is not set."""
    said = server.run(["xprop", *where, name], check=False).stdout.decode()
    if "=" not in said:
        return None
    return [int(word) for word in re.findall(r"-?\d+", said.split("=", 1)[1])]


def work_area(server):
    """The work area of the first desktop, the one shown: x, y, width, height."""
    areas = cardinals(server, "-root", name="_NET_WORKAREA")
    return areas[:4] if areas else None


class PlacementTest(unittest.TestCase):
    def setUp(self):
        self.tools = Tools.from_environment()
        if not self.tools.game or not self.tools.close_tool:
            self.fail("KESTAVO_BIN and KESTAVO_CLOSE must name the built programs")

    def server(self, screen, window_manager):
        server = XServer(screen=f"{screen[0]}x{screen[1]}x24", window_manager=window_manager)
        self.addCleanup(server.stop)
        return server

    def panels(self, server, screen, top, bottom):
        """Two xmessage windows that reserve top and bottom pixels of the screen, as a desktop's
        panels do (_NET_WM_STRUT_PARTIAL); waits until the window manager's work area leaves
        them out."""
        width, height = screen
        for edge, size, y in (("top", top, 0), ("bottom", bottom, height - bottom)):
            if not size:
                continue
            panel = server.start(["xmessage", "-name", edge, "-geometry",
                                  f"{width}x{size}+0+{y}", edge],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(panel.wait)
            self.addCleanup(panel.kill)
            found = xdotool(server, "search", "--sync", "--onlyvisible", "--classname",
                            f"^{edge}$")
            window = found.stdout.decode().split()[0]
            strut = ([0, 0, size, 0, 0, 0, 0, 0, 0, width - 1, 0, 0] if edge == "top"
                     else [0, 0, 0, size, 0, 0, 0, 0, 0, 0, 0, width - 1])
            server.run(["xprop", "-id", window, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                        "_NET_WM_STRUT_PARTIAL", ",".join(map(str, strut))])
        expected = [0, top, width, height - top - bottom]
        deadline = time.monotonic() + 10
        while work_area(server) != expected:
            self.assertLess(time.monotonic(), deadline,
                            f"openbox kept the work area {work_area(server)} beside panels")
            time.sleep(0.05)

    def open_game(self, server):
        game = Game(server, self.tools, data={"dat.raw": maps.PLATEAU})
        self.addCleanup(game.stop)
        return game.start()

    def check_placed(self, server, screen, game, work_area, slack=0):
        """The frame centred in the work area (the whole screen without one), to slack pixels,
        the window at its size and drawn there."""
        width, height = screen
        window = game.process.window
        left, right, top, bottom = (cardinals(server, "-id", window, name="_NET_FRAME_EXTENTS")
                                    or [0, 0, 0, 0])
        area_x, area_y, area_width, area_height = work_area or (0, 0, width, height)
        expected = (area_x + (area_width - (left + WIDTH + right)) // 2 + left,
                    area_y + (area_height - (top + HEIGHT + bottom)) // 2 + top)
        where = f"on {width}x{height}, work area {work_area}, frame {left, right, top, bottom}"
        self.assertEqual(game.process.size, (WIDTH, HEIGHT), where)
        origin = game.process.origin
        self.assertTrue(all(abs(got - wanted) <= slack for got, wanted in zip(origin, expected)),
                        f"at {origin}, not {expected}, {where}")
        game.wait_until_playing()

    def test_centred_on_each_screen_without_a_window_manager(self):
        for screen in SCREENS:
            with self.subTest(screen=screen):
                server = self.server(screen, window_manager=False)
                game = self.open_game(server)
                self.check_placed(server, screen, game, None)
                game.stop()
                server.stop()

    def test_centred_in_the_work_area_under_openbox(self):
        for screen, panels in ((SCREENS[0], (0, 0)), (SCREENS[0], (60, 40)),
                               (SCREENS[1], (30, 0)), (SCREENS[2], (0, 48))):
            with self.subTest(screen=screen, panels=panels):
                server = self.server(screen, window_manager=True)
                if any(panels):
                    self.panels(server, screen, *panels)
                game = self.open_game(server)
                self.check_placed(server, screen, game, work_area(server))
                # The fixed size as ICCCM asks a window manager to keep it.
                hints = server.run(["xprop", "-id", game.process.window,
                                    "WM_NORMAL_HINTS"]).stdout.decode()
                self.assertIn(f"minimum size: {WIDTH} by {HEIGHT}", hints)
                self.assertIn(f"maximum size: {WIDTH} by {HEIGHT}", hints)
                placed = game.process.origin
                self.assertEqual(self.settled(game), placed)
                game.stop()
                server.stop()

    def test_centred_under_other_window_managers(self):
        """Those installed of the stacking managers players use, and i3, which floats the window
        at its fixed size by default."""
        with tempfile.TemporaryDirectory() as folder:
            i3_config = os.path.join(folder, "i3.conf")
            with open(i3_config, "w", encoding="utf-8") as config:
                config.write("font pango:DejaVu Sans 8\n")
            # icewm puts the window a pixel below where the frame extents it states say.
            for command, slack in ((["fluxbox"], 0), (["icewm"], 1), (["i3", "-c", i3_config], 0)):
                with self.subTest(window_manager=command[0]):
                    if not shutil.which(command[0]):
                        self.skipTest(f"{command[0]} is not installed")
                    screen = SCREENS[1]
                    server = XServer(screen=f"{screen[0]}x{screen[1]}x24",
                                     window_manager=command)
                    self.addCleanup(server.stop)
                    game = self.open_game(server)
                    self.check_placed(server, screen, game, work_area(server), slack)
                    placed = game.process.origin
                    self.assertEqual(self.settled(game), placed)
                    game.stop()
                    server.stop()

    @staticmethod
    def settled(game):
        """Where the window is now, after the opening fade's 41 ticks at least: the window
        manager has not moved it back."""
        game.process.find_window()
        return game.process.origin


if __name__ == "__main__":
    unittest.main()
