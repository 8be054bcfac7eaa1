"""Start-up, the heads-up display and a polite close, with the real binary."""

import os
import subprocess
import unittest

from harness import GAME, GameTestCase, brightness


class StartupTest(GameTestCase):
    def test_window_fades_in_shows_the_heads_up_and_closes_politely(self):
        game = self.game()
        info = game.info()
        self.assertIn("Width: 1024", info)
        self.assertIn("Height: 600", info)
        name = self.server.run(["xdotool", "getwindowname", game.window]).stdout.decode()
        self.assertEqual(name.strip(), "Kestavo")

        # The opening fade starts fully black.
        first = game.screenshot()
        self.assertLess(brightness(first.region(0, 0, 1024, 600, step=8)), 60)

        # Once it has cleared: white sky with black text in the top-left corner.
        game.wait_for(lambda: brightness(game.screenshot().region(600, 10, 1000, 100, 4)) > 250,
                      120, "the fade-in to clear")
        shot = game.screenshot()
        dark_text = sum(1 for p in shot.region(10, 6, 300, 90) if max(p) < 80)
        self.assertGreater(dark_text, 300)
        self.assertGreater(brightness(shot.region(10, 100, 300, 140)), 250)
        self.assertIsNotNone(game.speed(), "the speed line should read as Speed: <number>")
        goal = game.read_text(6, 38, 260, 18)
        self.assertIn("850", goal)
        self.assertIn("win", goal)

        self.close_politely(game)
        self.assertEqual(game.stdout(), "")

    def test_without_a_display_it_says_so(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        result = subprocess.run([GAME], env=env, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot open the display", result.stderr)
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()
