"""The real game on a GL whose textures stop short of the default map, as a Raspberry Pi 4's
do at 4096: only the GL's answer to GL_MAX_TEXTURE_SIZE is lowered (a library preloaded on
purpose, tests/tools/texture-limit.cpp); Mesa draws. The game says so in one line and draws
the landscape the map tool's own 4096-sample map shows, not flat ground. (That what is felt is
what is drawn is held in tests/gl/NarrowTextureTest.cpp, ray by ray.)"""

import os
import subprocess
import sys
import tempfile

from harness.game import GROUND, GameTestCase, line_pixels, skyline, skyline_difference, \
    skyline_spread

LINE = ("kestavo: dat.raw is 4097 samples wide, but this GL's textures are at most 4096 wide; "
        "the ground is drawn and felt at 4096 by 4096 samples, resampled from it")
# Mean skyline difference, in pixels, within which two views show the same landscape (the
# package test's measure: the default and another landscape differ by about 59).
SAME_LANDSCAPE = 3


def generated(side):
    """The map tool's default landscape at side samples, as bytes."""
    with tempfile.TemporaryDirectory(prefix="kestavo-narrow-") as folder:
        path = os.path.join(folder, "dat.raw")
        subprocess.run([os.environ["KESTAVO_MAP"], "generate", "--size", str(side), "-o", path],
                       check=True, capture_output=True, timeout=300)
        with open(path, "rb") as data:
            return data.read()


class NarrowTextureTest(GameTestCase):
    def view(self, dat_raw, inject=None):
        """The view from the start, and the game's own lines."""
        game = self.game(data={"dat.raw": dat_raw}, inject=inject)
        game.look_at_sky()
        game.wait_until_playing()
        view = game.view_from_start()
        game.look_at_sky()
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")
        return view, game.own_lines()

    def test_drawn_at_the_widest_texture_the_gl_takes(self):
        narrowed, said = self.view(generated(4097), {
            "LD_PRELOAD": os.environ["KESTAVO_TEXTURE_LIMIT_LIB"],
            "KESTAVO_TEXTURE_LIMIT": "4096"})
        self.assertEqual(said, [LINE])
        tool, said_tool = self.view(generated(4096))
        self.assertEqual(said_tool, [])
        self.assertGreater(line_pixels(narrowed, GROUND), 1000, "the landscape should show")
        spread = skyline_spread(skyline(narrowed))
        difference = skyline_difference(skyline(narrowed), skyline(tool))
        print(f"narrowed default map: skyline spread {spread} px, {difference:.2f} px from the "
              "tool's 4096-sample map's", file=sys.stderr)
        self.assertGreater(spread, 20, "the ground is drawn flat")
        self.assertLess(difference, SAME_LANDSCAPE)
