"""Playing the real binary with X input: falling, respawning, pushing, looking and winning."""

import time
import unittest

from harness import GameTestCase, brightness, heights


def colour_balance(shot):
    """Mean red minus blue over the landscape's line pixels (anything not near white)."""
    total = count = 0
    for r, g, b in shot.region(0, 320, 1024, 600, 2):
        if min(r, g, b) < 200:
            total += r - b
            count += 1
    return total / count if count else 0.0, count


class PlayTest(GameTestCase):
    def test_without_ground_respawn_then_falling_wins(self):
        game = self.game()
        game.wait_until_playing()
        game.wait_for_speed(lambda v: v > 40, 120, "the falling ball to speed up")

        game.hold(["r"], 0.4)
        game.wait_for_speed(lambda v: v < 10, 20, "the respawn to reset the speed")
        game.wait_for_speed(lambda v: 10 < v < 850, 60, "the speed to climb again")

        # Nothing else pressed: the fall alone reaches 850 and wins.
        game.wait_for(game.closing_screen_shown, 600, "the closing screen")
        self.assertEqual(game.wait_exit(30), 0, game.stderr())
        self.assertEqual(game.stdout(), "")

    def test_on_ground_push_look_respawn_and_win(self):
        # A 960-unit plateau at height 985 just under the start point, in a huge drawn square.
        game = self.game(data={"dat.raw": heights(65, lambda c, r: 985.0)})
        game.wait_until_playing()
        game.wait_for_speed(lambda v: v < 0.5, 120, "the ball to land and rest")
        resting, lines = colour_balance(game.screenshot())
        self.assertGreater(lines, 1000)
        self.assertLess(resting, -150, "at rest the wireframe is blue")

        # Left Shift and W push the ball along the view; the wireframe reddens with speed.
        game.key_down("shift", "w")
        try:
            game.wait_for_speed(lambda v: v > 40, 120, "the push to raise the speed")
        finally:
            game.key_up("shift", "w")
        moving, _ = colour_balance(game.screenshot())
        self.assertGreater(moving, resting + 10)

        game.hold(["r"], 0.3)
        game.wait_for_speed(lambda v: v < 12, 20, "R to bring the speed back")
        game.wait_for_speed(lambda v: v < 0.5, 60, "the ball to rest again")

        # Holding the right button and moving the pointer turns the view; releasing keeps it.
        before = game.screenshot()
        x, y = game.origin
        centre = (x + 512, y + 300)
        self.server.run(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "mousedown", "3"])
        time.sleep(1.0)
        for _ in range(6):
            self.server.run(["xdotool", "mousemove", str(centre[0] + 150), str(centre[1] - 60)])
            time.sleep(0.5)
        self.server.run(["xdotool", "mouseup", "3"])
        time.sleep(1.5)
        turned = game.screenshot()
        time.sleep(2.0)
        after = game.screenshot()
        changed = sum(1 for a, b in zip(before.region(0, 120, 1024, 600, 4),
                                        turned.region(0, 120, 1024, 600, 4)) if a != b)
        self.assertGreater(changed, 2000, "the view should have turned")
        still = sum(1 for a, b in zip(turned.region(0, 120, 1024, 600, 4),
                                      after.region(0, 120, 1024, 600, 4)) if a != b)
        self.assertLess(still, changed / 10, "the view should stay where it was left")

        # Turn back to the start direction and push off the plateau: the fall wins.
        game.hold(["r"], 0.3)
        game.key_down("shift", "w")
        try:
            game.wait_for(game.closing_screen_shown, 600, "the closing screen")
        finally:
            game.key_up("shift", "w")
        self.assertEqual(game.wait_exit(30), 0, game.stderr())
        self.assertEqual(game.stdout(), "")


if __name__ == "__main__":
    unittest.main()
