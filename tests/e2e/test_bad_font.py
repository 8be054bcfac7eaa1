"""Missing or broken fonts: the game plays without text; a font beside the binary wins."""

import os
import random
import shutil
import unittest

from harness import FONT, GAME, Game, GameTestCase, heights

# Ground above the start point: seen from below nothing is drawn, so the text stands on white.
GROUND = heights(65, lambda c, r: 5000.0)


def text_pixels(game):
    shot = game.screenshot()
    return sum(1 for p in shot.region(10, 6, 300, 90) if max(p) < 80)


class BadFontTest(GameTestCase):
    def test_without_a_usable_font_there_is_no_text(self):
        rng = random.Random(3)
        cases = {
            "missing": (None, "fon.ttf was not found", GROUND),
            "empty": (b"", "Failed to load font", GROUND),
            "random bytes": (bytes(rng.getrandbits(8) for _ in range(5000)), "Failed to load font",
                             GROUND),
            "both files missing": (None, "fon.ttf was not found", None),
        }
        for name, (contents, complaint, ground) in cases.items():
            with self.subTest(name):
                data = {"dat.raw": ground}
                if contents is not None:
                    data["fon.ttf"] = contents
                game = self.game(data=data, font=False)
                game.wait_until_playing()
                # A font without a face draws no glyphs; the library leaves a dot per line.
                self.assertLess(text_pixels(game), 20)
                self.close_politely(game)
                self.assertIn(complaint, game.stderr())
                self.assertEqual(game.stdout(), "")

    def test_the_font_beside_the_game_wins_over_data(self):
        game = Game(self.server, data={"dat.raw": GROUND, "fon.ttf": b"not a font"}, font=False)
        self.addCleanup(game.stop)
        # A copy of the game with a good font beside it; the working folder's data/ has a bad one.
        beside = os.path.join(game.folder, "bin")
        os.makedirs(beside)
        game.binary = shutil.copy(GAME, os.path.join(beside, "kestavo"))
        shutil.copy(FONT, os.path.join(beside, "fon.ttf"))
        game.start()
        game.wait_until_playing()
        self.assertGreater(text_pixels(game), 300)
        self.close_politely(game)
        self.assertNotIn("Failed to load font", game.stderr())

    @unittest.skipUnless(os.geteuid() == 0, "starting the game as a user without a home needs root")
    def test_without_a_file_system_the_game_still_plays(self):
        # PhysicsFS cannot start for a user with neither a passwd entry nor HOME.
        game = Game(self.server, data={"dat.raw": GROUND}, user=54321)
        self.addCleanup(game.stop)
        game.start()
        game.wait_until_drawn()
        # Nothing is read: no font (no text) and no ground, so the ball falls and speeds up.
        self.assertLess(text_pixels(game), 20)
        self.close_politely(game)
        complaints = [l for l in game.stderr().splitlines() if "file system did not start" in l]
        self.assertEqual(len(complaints), 1, game.stderr())
        self.assertIn("dat.raw was not found", game.stderr())
        self.assertEqual(game.stdout(), "")


if __name__ == "__main__":
    unittest.main()
