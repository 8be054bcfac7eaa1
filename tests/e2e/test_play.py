"""Playing the real binary with X input: start-up, the heads-up display, the ground, pushing,
looking, respawning, a polite close, and winning."""

import difflib
import unittest

from harness import heads_up, maps, screen
from harness.game import GROUND, SCENE, WINNING_SPEED, GameTestCase, line_pixels, redness
from harness.x_input import xdotool


# The clear room asked between the closing line's last ink and the window's right edge.
CLOSING_MARGIN = 10


def ink_marks(image, box):
    """The separate marks of light ink in box, each (left, top, right, bottom) with right and
    bottom inclusive, in the order of their left edges."""
    left, top, right, bottom = box
    lit = {(x, y) for y in range(top, bottom) for x in range(left, right)
           if max(image.pixel(x, y)) > 60}
    marks = []
    while lit:
        todo = [lit.pop()]
        xs, ys = [], []
        while todo:
            x, y = todo.pop()
            xs.append(x)
            ys.append(y)
            for near in ((x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                if near in lit:
                    lit.remove(near)
                    todo.append(near)
        marks.append((min(xs), min(ys), max(xs), max(ys)))
    return sorted(marks)


def is_dot(mark):
    """A full stop of the closing line's size: small both ways (a letter is at least twice as
    tall), not a sliver cut by the window's edge."""
    width, height = mark[2] - mark[0] + 1, mark[3] - mark[1] + 1
    return heads_up.CLOSING.size / 12 <= min(width, height) and max(width, height) <= heads_up.CLOSING.size / 4


class PlayOnGroundTest(GameTestCase):
    def test_one_game_from_start_to_polite_close(self):
        game = self.game(data={"dat.raw": maps.PLATEAU})
        # The game's first frames: the opening fade starts fully black.
        first = game.first_frame()
        self.assertEqual(game.process.size, (1024, 600))
        name = xdotool(self.server, "getwindowname", game.process.window).stdout
        self.assertEqual(name.decode().strip(), "Kestavo")
        self.assertLess(screen.brightness(first.region((0, 0, 1024, 600), 8)), 60)

        # Looking at the sky while waiting: drawing the ground is what costs time here.
        game.look_at_sky()
        game.wait_until_playing()
        self.check_heads_up(game)

        # R turns the view back to level and puts the ball at its start, above the plateau,
        # where it lands and rests; the ground's wireframe is blue at rest.
        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 12, 20, "R to hold the ball at its start")
        game.wait_for_speed(lambda v: v < 0.5, 30, "the ball to land on the plateau and rest")
        game.wait_until_drawn(GROUND)
        resting = self.check_colour_follows_speed(game)

        # Left Shift and W push the ball along the view; the wireframe reddens with the speed.
        # The judgement is exact at any speed; a loaded machine ticks slowly, so no more is asked.
        with game.input.held("shift", "w"):
            game.wait_for_speed(lambda v: v > 40, 120, "the push to raise the speed")
            moving = self.check_colour_follows_speed(game)
        self.assertGreater(moving, resting + 0.03)

        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 12, 20, "R to bring the speed back")
        game.wait_for_speed(lambda v: v < 0.5, 30, "the ball to rest again")

        # Holding the right button and moving the pointer turns the view; releasing keeps it.
        level = game.screenshot()
        game.input.look(300, 0, steps=2)
        # The last ticks of the turn may not be on screen yet.
        turned = game.wait_until_still(SCENE)
        changed = screen.changed_pixels(level, turned, SCENE)
        self.assertGreater(changed, 2000, "the view should have turned")
        game.wait_frames(10)
        still = game.screenshot()
        self.assertLess(screen.changed_pixels(turned, still, SCENE), changed / 10,
                        "the view should stay where it was left")

        game.look_at_sky()
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")
        self.assertEqual(game.own_lines(), [])

    def check_colour_follows_speed(self, game):
        """In one frame, the wireframe's redness is the speed that frame shows over the winning
        speed: blue at rest, red at the win. Judged as a share that the fog and the white between
        the lines do not change, so it does not move with the view. Returns that redness."""
        shot, speed = game.frame_with_speed()
        self.assertGreater(line_pixels(shot, GROUND), 1000, "the wireframe should show")
        seen = redness(shot, GROUND)
        self.assertAlmostEqual(seen, speed / WINNING_SPEED, delta=0.005,
                               msg=f"redness {seen:.4f} at the speed {speed} shown")
        return seen

    def check_heads_up(self, game):
        """Black text on white in the top-left corner: the speed as a number, the goal and the
        two hints as the game's layout has them."""
        shot = game.screenshot()
        area = heads_up.text_area()
        self.assertGreater(screen.count_dark(shot.region(area)), 300)
        below = (area[0], area[3] + 10, area[2], area[3] + 50)
        self.assertGreater(screen.brightness(shot.region(below)), 250)
        self.assertIsNotNone(game.speed(), "the speed line should read as Speed: <number>")
        for line in heads_up.LINES[1:]:
            read = screen.read_text(shot, line.box())
            similarity = difflib.SequenceMatcher(None, read, line.text).ratio()
            self.assertGreater(similarity, 0.9, f"{line.text!r} read as {read!r}")
        self.assertIn(str(WINNING_SPEED), screen.read_text(shot, heads_up.GOAL.box()))


class WinTest(GameTestCase):
    def test_falling_respawning_and_winning(self):
        # Ground above the start: the ball falls away beneath it.
        game = self.game(data={"dat.raw": maps.ABOVE})
        game.wait_until_playing()
        game.wait_for_speed(lambda v: v > 40, 60, "the falling ball to speed up")

        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 10, 20, "R to bring the speed back")
        game.wait_for_speed(lambda v: 10 < v < WINNING_SPEED, 30, "the speed to climb again")

        # Pushing forwards and sideways as well as falling: the win comes sooner than by falling.
        with game.input.held("shift", "w", "d"):
            game.wait_for(game.closing_screen_shown, 120, "the closing screen")
            # It stays for seconds: this shows the same screen.
            self.check_closing_line(game.screenshot(), game.process.size)
        self.assertEqual(game.wait_exit(30), 0, game.stderr())
        self.assertEqual(game.stdout(), "")

    def check_closing_line(self, shot, size):
        """The whole closing line lies inside the window: it starts where the game sets it, 500
        pixels left of the right edge, and its ink, down to the third of its closing dots, ends
        clear of that edge. A cut-off line either touches the edge or loses whole dots."""
        width, height = size
        left, top = heads_up.closing_corner(width, height)
        marks = ink_marks(shot, (left, top, width, height))
        self.assertTrue(marks, "the closing line shows no ink")
        found = (f"ink from x {min(m[0] for m in marks)} to {max(m[2] for m in marks)} "
                 f"in a {width} px window, marks {marks[-5:]}")
        self.assertLessEqual(max(m[2] for m in marks), width - 1 - CLOSING_MARGIN, found)
        self.assertLess(min(m[0] for m in marks) - left, 8, found)
        *words, first, second, third = marks
        dots = [first, second, third]
        self.assertTrue(all(is_dot(m) for m in dots), f"it does not end in three dots: {found}")
        self.assertFalse(is_dot(words[-1]), f"more than three dots: {found}")
        self.assertLessEqual(max(m[3] for m in dots) - min(m[3] for m in dots), 1, found)
        # Where the game sets it: the first letter's side and the capitals' tops lie a few
        # pixels right of and below the stated corner (the slant and the font's margins).
        columns, rows = set(), set()
        for y in range(height):
            for x in range(width):
                if min(shot.pixel(x, y)) > 200:
                    columns.add(x)
                    rows.add(y)
        x, y = heads_up.closing_corner(width, height)
        self.assertTrue(x - 6 <= min(columns) <= x + 12, f"left edge {min(columns)}, corner {x}")
        self.assertTrue(y <= min(rows) <= y + 20, f"top edge {min(rows)}, corner {y}")


if __name__ == "__main__":
    unittest.main()
