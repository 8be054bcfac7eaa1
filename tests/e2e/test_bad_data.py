"""Unusable height files never crash the game: it starts, plays, says why, and closes politely."""

import math
import os
import random
import re
import unittest

from harness import maps
from harness.file_watch import delete_once_read
from harness.game import GROUND, GameTestCase
from harness.game_process import FOLDER, LOCKED, PIPE

REPAIRED = "are not numbers or lie beyond"
TOO_FEW = "too few for a 2 by 2"

# name -> (dat.raw contents or None for absent, text expected on standard error or None)
CASES = {
    "missing": (None, "dat.raw was not found"),
    "empty": (b"", TOO_FEW),
    "three bytes": (b"\x00\x00\x80", TOO_FEW),
    "one sample": (maps.floats([5.0]), TOO_FEW),
    "two by two": (maps.floats([0.0, 1.0, 2.0, 3.0]), None),
    "stray bytes": (maps.ABOVE + b"\x01\x02\x03", None),
    # Whole heights beyond the largest square: the ground is made of that square alone.
    "1000 bytes": (bytes(1000), "holds 250 heights, which make no square grid: the ground is "
                   "made of the first 225 (15 by 15) and the last 25 are left out"),
    "ten heights": (maps.floats([float(i) for i in range(10)]), "holds 10 heights, which make no "
                    "square grid: the ground is made of the first 9 (3 by 3) and the last 1 is "
                    "left out"),
    "all NaN": (maps.floats([math.nan] * 33 * 33), REPAIRED),
    "infinities": (maps.floats([math.inf if i % 5 == 0 else -math.inf if i % 7 == 0 else -5000.0
                                for i in range(65 * 65)]), REPAIRED),
    "huge": (maps.floats([1e30] * 65 * 65), REPAIRED),
    "garbage of full size": (bytes(random.Random(7).getrandbits(8) for _ in range(4 * 129 * 129)),
                             REPAIRED),
    "folder": (FOLDER, "it is a folder"),
    # Opening a pipe would wait for a writer for ever; it counts as no file.
    "pipe": (PIPE, "dat.raw was not found"),
}


class BadHeightFileTest(GameTestCase):
    def test_every_bad_height_file_plays_and_closes(self):
        for name, (contents, complaint) in CASES.items():
            with self.subTest(name):
                game = self.game(data={"dat.raw": contents})
                game.look_at_sky()
                game.wait_until_playing()
                # The speed line reads as a number, never nan or inf.
                line = game.read_speed_line()
                self.assertRegex(line, r"S\w*ee\w*:?\s*-?[0-9]")
                self.assertIsNone(re.search("nan|inf", line, re.I), line)
                self.close_politely(game)
                self.assertEqual(game.stdout(), "")
                own = game.own_lines()
                if complaint:
                    self.assertEqual(len([l for l in own if complaint in l]), 1, game.stderr())
                else:
                    self.assertEqual(own, [], game.stderr())

    def test_a_height_file_that_cannot_be_opened_says_only_that(self):
        # Root opens any file: the game then runs as another user, with a home of its own.
        user = 54321 if os.geteuid() == 0 else None
        game = self.game(data={"dat.raw": LOCKED}, user=user, home=True)
        game.look_at_sky()
        game.wait_until_playing()
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")
        self.assertEqual(game.own_lines(), ['kestavo: cannot open "dat.raw"'], game.stderr())

    def test_height_file_vanishing_between_requests(self):
        # The landscape's texture reads dat.raw, and the file is deleted the moment it has been
        # read: uploading the texture of a full-size map takes long enough that the ground's own
        # request for the file comes after that.
        game = self.prepare_game(data={"dat.raw": maps.level(4097, 985.0)})
        path = os.path.join(game.data_dir, "dat.raw")
        watch = delete_once_read(path)
        self.addCleanup(watch.cancel)
        game.start()
        # The landscape shows, read before the file went ...
        game.wait_until_drawn(GROUND)
        self.assertTrue(watch.wait(5), "dat.raw was not read and deleted")
        # ... but nothing holds the ball: it falls through the plateau just under it.
        game.look_at_sky()
        game.wait_until_playing()
        game.wait_for_speed(lambda v: v > 30, 60, "the ball to fall through the plateau")
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")
        own = game.own_lines()
        self.assertEqual(len(own), 1, game.stderr())
        self.assertIn("dat.raw disappeared while the game was starting", own[0])


if __name__ == "__main__":
    unittest.main()
