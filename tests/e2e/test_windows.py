"""The Windows build under Wine, driven by this same harness (scripts/test.sh windows).

KESTAVO_BIN names a launcher that starts kestavo.exe under Wine with the test's working folder
and data/, so every Game here is the Windows game; KESTAVO_LINUX_BIN names the Linux game for
the frame both draw of the same map, and KESTAVO_MAP_EXE the Windows map tool's launcher. The
Linux modules test_play (title, size, heads-up lines, W, a polite close) run unchanged with the
same launcher; this module adds what only the Windows build needs shown.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import test_bad_data
from harness import maps, message_box, screen
from harness.game import GROUND, SCENE, Game, GameTestCase, Tools, line_pixels

# The bad height files of the Linux suite that reach the file layer in different ways: absent,
# empty, short, garbage of full size and a folder in the file's place.
BAD_CASES = ["missing", "empty", "three bytes", "garbage of full size", "folder"]
# Another program holds dat.raw open with no sharing: Windows' file that cannot be opened.
LOCKED = "locked"
GOOD = "good"


class HeightFileTest(GameTestCase):
    def read_and_dismiss_box(self, game):
        """The box that shows before play: its text is what standard error says; Return lets
        the game go on. Returns its lines."""
        box = message_box.wait_for_box(game, 120)
        shown = message_box.box_text(game)
        self.assertEqual(shown, game.own_lines(), game.stderr())
        message_box.press_return(game, box)
        return shown

    def test_without_a_height_file_the_ball_falls_and_wins(self):
        game = self.game(data={"dat.raw": None})
        self.read_and_dismiss_box(game)
        game.look_at_sky()
        game.wait_for(game.closing_screen_shown, 420, "the closing screen")
        self.assertEqual(game.wait_exit(60), 0, game.stderr())
        self.assertEqual(game.stdout(), "")
        own = game.own_lines()
        self.assertEqual(len(own), 1, game.stderr())
        self.assertIn("dat.raw was not found", own[0])

    def test_bad_height_files_show_one_box_then_play_and_close_as_on_linux(self):
        cases = {name: test_bad_data.CASES[name] for name in BAD_CASES}
        cases[LOCKED] = (maps.ABOVE, 'cannot open "dat.raw"')
        cases[GOOD] = (maps.ABOVE, None)
        for name, (contents, complaint) in cases.items():
            with self.subTest(name):
                game = self.prepare_game(data={"dat.raw": contents})
                if name == LOCKED:
                    path = os.path.join(game.data_dir, "dat.raw")
                    held = message_box.HeldFile(game, "Z:" + path.replace("/", "\\"))
                    self.addCleanup(held.stop)
                game.start()
                if complaint:
                    # One true line, in the box as on standard error.
                    shown = self.read_and_dismiss_box(game)
                    self.assertEqual(len(shown), 1, shown)
                    self.assertIn(complaint, shown[0])
                game.look_at_sky()
                game.wait_until_playing()
                self.assertEqual(message_box.boxes(game), [])
                self.assertRegex(game.read_speed_line(), r"S\w*ee\w*:?\s*-?[0-9]")
                self.close_politely(game)
                self.assertEqual(game.stdout(), "")
                # Nothing more is said after the box.
                self.assertEqual(len(game.own_lines()), 1 if complaint else 0, game.stderr())
                if name == LOCKED:
                    held.stop()


    def test_two_problems_show_as_two_lines_in_one_box(self):
        # No font and a landscape the game repairs: two lines on standard error, one box.
        game = self.game(data={"dat.raw": maps.floats([985.0] * 4 + [float("nan")] +
                                                      [985.0] * 4)}, font=False)
        shown = self.read_and_dismiss_box(game)
        self.assertEqual(len(shown), 2, shown)
        self.assertIn("fon.ttf was not found", shown[0])
        self.assertIn("not numbers", shown[1])
        game.wait_until_playing()
        self.assertEqual(message_box.boxes(game), [])
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")
        self.assertEqual(len(game.own_lines()), 2, game.stderr())


class FirstFrameTest(GameTestCase):
    """The Linux and the Windows game on the same map: the opening frame, and the first frame
    once the ball rests on the plateau."""

    def frames(self, tools):
        game = Game(self.server, tools, data={"dat.raw": maps.PLATEAU})
        self.addCleanup(game.stop)
        game.start()
        first = game.opening_frames()
        # As the Linux play test does: wait in the cheap sky, then R levels the view and puts
        # the ball back at its start, above the plateau, where it lands and rests.
        game.look_at_sky()
        game.wait_until_playing()
        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 12, 20, "R to hold the ball at its start")
        settled = game.wait_until_resting(GROUND, 90)
        # The closing fade is drawn over the cheap sky, as the play test closes.
        game.look_at_sky()
        self.close_politely(game)
        return first, settled

    def test_the_windows_game_draws_the_linux_frames(self):
        linux_game = os.environ.get("KESTAVO_LINUX_BIN", "")
        self.assertTrue(linux_game, "KESTAVO_LINUX_BIN must name the Linux game")
        linux = Tools(linux_game, self.tools.close_tool, self.tools.font)
        linux_first, linux_settled = self.frames(linux)
        windows_first, windows_settled = self.frames(self.tools)
        whole = (0, 0, 1024, 600)
        # The opening fade's frames, told apart by how far the fade has lifted: the same in
        # both, pixel for pixel. Which frame the first screenshot catches depends on how soon
        # the window was found, so the frames caught in both are compared.
        both = sorted(set(linux_first) & set(windows_first))
        self.assertTrue([level for level in both if level > 0],
                        f"no lifted frame caught in both: {sorted(linux_first)} on Linux, "
                        f"{sorted(windows_first)} on Windows")
        for level in both:
            self.assertEqual(screen.changed_pixels(linux_first[level], windows_first[level],
                                                   whole, 1), 0, f"the frame of sky {level}")
        # Once the ball rests on the plateau (asleep in Bullet, so it no longer moves), both
        # show the same frame, pixel for pixel.
        linux_lines = line_pixels(linux_settled, GROUND)
        differing = screen.changed_pixels(linux_settled, windows_settled, SCENE, 1)
        print(f"settled frames: {differing} pixels of the scene differ; wireframe pixels "
              f"{linux_lines} on Linux, {line_pixels(windows_settled, GROUND)} on Windows",
              file=sys.stderr)
        self.assertGreater(linux_lines, 1000, "the plateau should show")
        self.assertEqual(differing, 0, "the settled frames should be the same")


class MapToolTest(unittest.TestCase):
    """kestavo-map.exe: generate, preview and inspect work; import says in one line why not."""

    def run_tool(self, *arguments):
        tool = os.environ.get("KESTAVO_MAP_EXE", "")
        self.assertTrue(tool, "KESTAVO_MAP_EXE must name the Windows map tool's launcher")
        return subprocess.run([tool, *arguments], cwd=self.folder, capture_output=True,
                              timeout=300)

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def test_generate_preview_inspect_and_import(self):
        made = self.run_tool("generate", "-o", "small.raw", "--size", "129", "--seed", "7")
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(self.folder, "small.raw"), "rb") as raw:
            self.assertEqual(len(raw.read()), 4 * 129 * 129)
        linux_tool = os.environ.get("KESTAVO_LINUX_MAP", "")
        if linux_tool:
            subprocess.run([linux_tool, "generate", "-o", "linux.raw", "--size", "129", "--seed",
                            "7"], cwd=self.folder, check=True, capture_output=True, timeout=300)
            with open(os.path.join(self.folder, "small.raw"), "rb") as windows, \
                    open(os.path.join(self.folder, "linux.raw"), "rb") as linux:
                self.assertEqual(windows.read(), linux.read(), "the same seed, the same bytes")

        preview = self.run_tool("preview", "-i", "small.raw", "-o", "small.png")
        self.assertEqual(preview.returncode, 0, preview.stderr)
        with open(os.path.join(self.folder, "small.png"), "rb") as png:
            self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n")

        inspect = self.run_tool("inspect", "small.raw")
        self.assertEqual(inspect.returncode, 0, inspect.stderr)
        self.assertRegex(inspect.stdout.decode(), r"size N:\s+129\b")
        self.assertRegex(inspect.stdout.decode(), r"verdict:\s+ok")

        imported = self.run_tool("import", "-i", "dem.tif", "-o", "out.raw")
        self.assertNotEqual(imported.returncode, 0)
        lines = imported.stderr.decode().strip().splitlines()
        self.assertEqual(len(lines), 1, imported.stderr)
        self.assertIn("needs GDAL", lines[0])
        self.assertFalse(os.path.exists(os.path.join(self.folder, "out.raw")))

    def test_import_takes_the_linux_options(self):
        linux_tool = os.environ.get("KESTAVO_LINUX_MAP", "")
        if not linux_tool:
            self.skipTest("KESTAVO_LINUX_MAP names no Linux map tool to compare with")

        def linux(*arguments):
            return subprocess.run([linux_tool, *arguments], cwd=self.folder, capture_output=True,
                                  timeout=300)

        def import_options(help_text):
            """import's usage line and its options' lines, without its description."""
            lines = help_text.decode().splitlines()
            starts = [i for i, line in enumerate(lines) if line.startswith("  kestavo-map ")]
            start = next(i for i in starts if lines[i].startswith("  kestavo-map import "))
            end = next(i for i in starts if i > start)
            return [lines[start]] + [line for line in lines[start + 1:end]
                                     if line.startswith(" " * 8)]

        windows_help = self.run_tool("import", "--help")
        self.assertEqual(windows_help.returncode, 0, windows_help.stderr)
        self.assertIn("Not in the Windows build, which has no GDAL", windows_help.stdout.decode())
        options = import_options(linux("import", "--help").stdout)
        self.assertGreater(len(options), 10)
        self.assertEqual(import_options(windows_help.stdout), options)

        # A value the options refuse gets the Linux answer; any other the one line of the stub.
        refused = ["import", "-i", "dem.tif", "-o", "out.raw", "--resampling", "sharpest"]
        on_windows, on_linux = self.run_tool(*refused), linux(*refused)
        self.assertEqual(on_windows.returncode, on_linux.returncode)
        self.assertEqual(on_windows.stderr.decode().splitlines(),
                         on_linux.stderr.decode().splitlines())
        taken = self.run_tool("import", "-i", "dem.tif", "-o", "out.raw", "--centre", "46.5,8",
                              "--beyond", "sea", "--vertical-scale", "2", "--resampling", "lanczos")
        self.assertEqual(taken.returncode, 1, taken.stderr)
        self.assertIn("needs GDAL", taken.stderr.decode())


if __name__ == "__main__":
    unittest.main()
