"""The game among other windows under a window manager: keys typed and buttons pressed in
another program's window are that program's. The game does not push, turn or take the pointer
for them, and plays on once it has the focus back."""

import subprocess
import unittest

from harness import maps
from harness.game import GameTestCase
from harness.x_input import xdotool


class OtherWindowTest(GameTestCase):
    window_manager = True

    def other_window(self):
        """xmessage in the screen's top-left corner, clear of the game's window, with the
        focus; returns its window id and its centre on the screen."""
        other = self.server.start(["xmessage", "-geometry", "+0+0", "typing elsewhere"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        # xmessage does not name its process on its window; its class names it.
        found = xdotool(self.server, "search", "--sync", "--onlyvisible", "--class", "Xmessage")
        window = found.stdout.decode().split()[0]
        self.focus(window)
        shape = xdotool(self.server, "getwindowgeometry", "--shell", window).stdout.decode()
        fields = dict(line.split("=", 1) for line in shape.split())
        centre = (int(fields["X"]) + int(fields["WIDTH"]) // 2,
                  int(fields["Y"]) + int(fields["HEIGHT"]) // 2)
        return window, centre

    def focus(self, window):
        xdotool(self.server, "windowactivate", "--sync", window)
        focused = xdotool(self.server, "getwindowfocus").stdout.decode().strip()
        self.assertEqual(focused, window, "the window manager should have given it the focus")

    def test_input_for_another_window_leaves_the_game_alone(self):
        game = self.game(data={"dat.raw": maps.PLATEAU})
        game.look_at_sky()
        game.wait_until_playing()
        # R levels the view, where W pushes at full strength, and puts the ball on the plateau.
        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 12, 20, "R to hold the ball at its start")
        game.wait_for_speed(lambda v: v < 0.5, 30, "the ball to land on the plateau and rest")

        other, (x, y) = self.other_window()
        # Left Shift and W typed, and a right-button drag, in the other window: each tick of
        # these frames would raise the speed by 1 and take the pointer if the game read them.
        xdotool(self.server, "mousemove", x, y, "keydown", "shift", "w", "mousedown", 3,
                "mousemove", x + 5, y + 3)
        try:
            game.wait_frames(30)
            pointer = game.input.pointer()
            _, speed = game.frame_with_speed()
            self.assertLess(speed, 0.5, "keys typed in another window pushed the ball")
            self.assertEqual(pointer, (x + 5, y + 3),
                             "the pointer should stay where the player put it")
        finally:
            xdotool(self.server, "mouseup", 3, "keyup", "shift", "w", check=False)

        # Looking around in the game when the focus goes: the pointer is given back at once.
        cx, cy = game.input.centre()
        xdotool(self.server, "mousemove", cx, cy, "mousedown", 3, "mousemove", cx + 40, cy)
        try:
            game.wait_for(lambda: game.input.pointer() == (cx, cy), 30,
                          "the game to take the pointer back to its centre while looking")
            self.focus(other)
            xdotool(self.server, "mousemove", x, y)
            game.wait_frames(10)
            self.assertEqual(game.input.pointer(), (x, y),
                             "the game took the pointer while another window had the focus")
        finally:
            xdotool(self.server, "mouseup", 3, check=False)

        # Back in the game, W pushes again.
        self.focus(game.process.window)
        with game.input.held("w"):
            game.wait_for_speed(lambda v: v > 5, 60, "W to push the ball once the game has "
                                "the focus again")
        game.look_at_sky()
        self.close_politely(game)


class NoWindowManagerTest(GameTestCase):
    def test_keys_follow_the_focus_and_then_the_pointer(self):
        game = self.game(data={"dat.raw": maps.PLATEAU})
        game.look_at_sky()
        game.wait_until_playing()
        with game.input.held("r"):
            game.wait_for_speed(lambda v: v < 12, 20, "R to hold the ball at its start")
        game.wait_for_speed(lambda v: v < 0.5, 30, "the ball to land on the plateau and rest")

        # Another program takes the focus itself: its keys are its own.
        other = self.server.start(["xmessage", "-geometry", "+0+0", "typing elsewhere"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        found = xdotool(self.server, "search", "--sync", "--onlyvisible", "--class", "Xmessage")
        window = found.stdout.decode().split()[0]
        xdotool(self.server, "windowfocus", "--sync", window)
        with game.input.held("shift", "w"):  # the pointer over the game's window
            game.wait_frames(30)
            _, speed = game.frame_with_speed()
        self.assertLess(speed, 0.5, "keys for the focused window pushed the ball")

        # It goes, and the focus falls back to the root: the keys go where the pointer is.
        other.kill()
        other.wait()
        xdotool(self.server, "mousemove", 2, 2, "keydown", "shift", "w")
        try:
            game.wait_frames(30)
            _, speed = game.frame_with_speed()
        finally:
            game.input.key_up("shift", "w")
        self.assertLess(speed, 0.5, "keys typed with the pointer off the game pushed the ball")
        with game.input.held("w"):
            game.wait_for_speed(lambda v: v > 5, 60, "W to push with the pointer on the game")


if __name__ == "__main__":
    unittest.main()
