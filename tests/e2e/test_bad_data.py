"""Unusable height files never crash the game: it starts, plays, says why, and closes politely."""

import math
import os
import random
import struct
import unittest

from harness import VANISH, Game, GameTestCase, heights
from test_play import colour_balance


def floats(values):
    return struct.pack(f"<{len(values)}f", *values)


# Ground above the start point: the ball falls away beneath it, and the landscape, seen from
# below, costs the software renderer nothing, which keeps this table quick.
GOOD = heights(65, lambda c, r: 5000.0)
# Ground 500 units under the start point: a ball it holds lands at a speed below 100.
PLATEAU = heights(65, lambda c, r: 500.0)

# name -> (dat.raw contents or None for absent, text expected on standard error or None)
CASES = {
    "missing": (None, "dat.raw was not found"),
    "empty": (b"", "too few for a 2 by 2"),
    "three bytes": (b"\x00\x00\x80", "too few for a 2 by 2"),
    "one sample": (floats([5.0]), "too few for a 2 by 2"),
    "two by two": (floats([0.0, 1.0, 2.0, 3.0]), None),
    "stray bytes": (GOOD + b"\x01\x02\x03", None),
    "all NaN": (floats([math.nan] * 33 * 33), "not finite"),
    "infinities": (floats([math.inf if i % 5 == 0 else -math.inf if i % 7 == 0 else 5000.0
                           for i in range(65 * 65)]), "not finite"),
    "huge": (floats([1e30] * 65 * 65), None),
    "folder": ("<folder>", "it is a folder"),
}


class BadHeightFileTest(GameTestCase):
    def test_every_bad_height_file_plays_and_closes(self):
        for name, (contents, complaint) in CASES.items():
            with self.subTest(name):
                game = self.game(data={"dat.raw": contents})
                game.wait_until_drawn()
                # The speed line never shows nan or inf (spiky files may hide it behind lines).
                line = game.read_text(6, 2, 330, 34).lower()
                self.assertNotIn("nan", line)
                self.assertNotIn("inf", line)
                self.close_politely(game)
                self.assertEqual(game.stdout(), "")
                own = [line for line in game.stderr().splitlines() if line.startswith("kestavo:")]
                if complaint:
                    self.assertEqual(len([l for l in own if complaint in l]), 1, game.stderr())
                else:
                    self.assertEqual(own, [], game.stderr())

    def test_garbage_height_file_of_full_size(self):
        rng = random.Random(7)
        garbage = bytes(rng.getrandbits(8) for _ in range(4 * 129 * 129))
        game = self.game(data={"dat.raw": garbage})
        game.wait_until_drawn()
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")

    @unittest.skipUnless(VANISH, "needs the vanish-on-lookup shim (KESTAVO_VANISH)")
    def test_height_file_vanishing_between_requests(self):
        # The landscape's texture reads dat.raw; the file is deleted just before the ground's
        # own request for it.
        game = Game(self.server, data={"dat.raw": PLATEAU})
        self.addCleanup(game.stop)
        path = os.path.join(game.data_dir, "dat.raw")
        game.extra_env = {"LD_PRELOAD": VANISH, "KESTAVO_VANISH_NAME": "dat.raw",
                          "KESTAVO_VANISH_FILE": path, "KESTAVO_VANISH_AT": "2"}
        game.start()
        game.wait_until_playing()
        self.assertFalse(os.path.exists(path))
        # The landscape shows, read before the file went; the ball falls through it.
        _, lines = colour_balance(game.screenshot())
        self.assertGreater(lines, 1000)
        game.wait_for_speed(lambda v: v > 150, 180, "the ball to fall past the plateau")
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")
        own = [line for line in game.stderr().splitlines() if line.startswith("kestavo:")]
        self.assertEqual(len(own), 1, game.stderr())
        self.assertIn("dat.raw disappeared while the game was starting", own[0])


if __name__ == "__main__":
    unittest.main()
