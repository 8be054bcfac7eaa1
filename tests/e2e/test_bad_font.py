"""Missing or broken fonts: the game plays without text; a font beside the binary wins."""

import os
import random
import shutil
import unittest

from harness import heads_up, maps, screen
from harness.game import GameTestCase
from harness.game_process import PIPE


def text_pixels(game):
    return screen.count_dark(game.screenshot().region(heads_up.text_area()))


# name -> (fon.ttf contents or None for absent, complaint on standard error, dat.raw or None)
CASES = {
    "missing": (None, "fon.ttf was not found", maps.ABOVE),
    "empty": (b"", "Failed to load font", maps.ABOVE),
    "random bytes": (bytes(random.Random(3).getrandbits(8) for _ in range(5000)),
                     "Failed to load font", maps.ABOVE),
    "both files missing": (None, "fon.ttf was not found", None),
    # Opening a pipe would wait for a writer for ever; it counts as no file.
    "pipe": (PIPE, "fon.ttf was not found", maps.ABOVE),
}


class BadFontTest(GameTestCase):
    def test_without_a_usable_font_there_is_no_text(self):
        for name, (contents, complaint, ground) in CASES.items():
            with self.subTest(name):
                game = self.game(data={"dat.raw": ground, "fon.ttf": contents}, font=False)
                game.look_at_sky()
                game.wait_until_playing()
                # A font without a face draws no glyphs; the library leaves a dot per line.
                self.assertLess(text_pixels(game), 20)
                self.close_politely(game)
                self.assertIn(complaint, game.stderr())
                self.assertEqual(game.stdout(), "")

    def test_the_font_beside_the_game_wins_over_data(self):
        game = self.prepare_game(data={"dat.raw": maps.ABOVE, "fon.ttf": b"not a font"},
                                 font=False)
        # A copy of the game with a good font beside it; the working folder's data/ has a bad one.
        beside = os.path.join(game.process.folder, "bin")
        os.makedirs(beside)
        game.process.binary = shutil.copy(self.tools.game, os.path.join(beside, "kestavo"))
        shutil.copy(self.tools.font, os.path.join(beside, "fon.ttf"))
        game.start()
        game.wait_until_playing()
        self.assertGreater(text_pixels(game), 300)
        self.close_politely(game)
        self.assertNotIn("Failed to load font", game.stderr())

    @unittest.skipUnless(os.geteuid() == 0, "starting the game as a user without a home needs root")
    def test_without_a_file_system_the_game_still_plays(self):
        # PhysicsFS cannot start for a user with neither a passwd entry nor HOME.
        game = self.game(data={"dat.raw": maps.ABOVE}, user=54321)
        game.look_at_sky()
        game.wait_until_playing()
        # Nothing is read: no font (no text) and no ground.
        self.assertLess(text_pixels(game), 20)
        self.close_politely(game)
        complaints = [l for l in game.own_lines() if "file system did not start" in l]
        self.assertEqual(len(complaints), 1, game.stderr())
        self.assertIn("dat.raw was not found", game.stderr())
        self.assertEqual(game.stdout(), "")


if __name__ == "__main__":
    unittest.main()
