"""Start-up problems where a player who started the game from the desktop's menu sees them: in
one desktop notification, under a session with a bus and a notification daemon (dunst), read
back from the screen. Silent when all is well and when standard error is a terminal; standard
output untouched; nothing waits for the desktop."""

import difflib
import math
import os
import pty
import time

from harness import maps
from harness.desktop import NotificationSession
from harness.game import GameTestCase
from harness.game_process import GameProcess

# A 3 by 3 map with one sample that is not a number: the game repairs it and says so.
REPAIRED = maps.floats([985.0] * 4 + [math.nan] + [985.0] * 4)
REPAIR_LINE = ("kestavo: dat.raw holds 1 heights that are not numbers or lie beyond +-1000000; "
               "they are drawn and felt at 0")
FONT_LINE = "kestavo: fon.ttf was not found beside the game or in data/; no text is shown"
# OCR reads the box's face well but not perfectly: a line is its own when this alike.
ALIKE = 0.9


def alike(read, written):
    return difflib.SequenceMatcher(None, read, written).ratio() >= ALIKE


class ProblemNoticeTest(GameTestCase):
    def setUp(self):
        super().setUp()
        self.desktop = NotificationSession(self.server)
        self.addCleanup(self.desktop.stop)
        self.server.env = dict(self.server.env, **self.desktop.env)

    def wait_for_notice(self, game, lines, timeout=60):
        """The box's text once it shows these lines under the game's name."""
        def shown():
            game._alive()
            text = self.desktop.shown_text()
            return text if len(text) >= len(lines) + 1 else None
        text = game.wait_for(shown, timeout, "a notification of the start-up problems")
        self.assertTrue(alike(text[0], "Kestavo"), text)
        self.assertEqual(len(text), len(lines) + 1, text)
        for read, written in zip(text[1:], lines):
            self.assertTrue(alike(read, written), f"{read!r} for {written!r}")
        return text

    def test_two_problems_show_once_as_two_lines_and_the_game_plays_on(self):
        game = self.game(data={"dat.raw": REPAIRED}, font=False)
        self.wait_for_notice(game, [FONT_LINE, REPAIR_LINE])
        self.assertEqual(game.own_lines(), [FONT_LINE, REPAIR_LINE])
        game.wait_until_playing()
        self.assertEqual(self.desktop.count(), 1)
        self.close_politely(game)
        self.assertEqual(game.stdout(), "")
        self.assertEqual(self.desktop.count(), 1)

    def test_silent_when_all_is_well(self):
        game = self.game(data={"dat.raw": maps.PLATEAU})
        game.wait_until_playing()
        self.close_politely(game)
        self.assertEqual(game.own_lines(), [])
        self.assertEqual(self.desktop.count(), 0)
        self.assertEqual(self.desktop.shown_text(), [])

    def test_silent_in_a_terminal_which_shows_the_lines(self):
        process = GameProcess(self.server, self.tools.game, data={"dat.raw": REPAIRED})
        self.addCleanup(process.remove)
        terminal, player_side = pty.openpty()
        self.addCleanup(os.close, terminal)
        with open(process.stdout_path, "wb") as out:
            process.process = self.server.start([process.binary], cwd=process.cwd,
                                                env=dict(self.server.env), stdout=out,
                                                stderr=player_side, stdin=player_side)
        os.close(player_side)
        self.addCleanup(process.kill)
        shown = b""
        deadline = time.monotonic() + 60
        while REPAIR_LINE.encode() not in shown and time.monotonic() < deadline:
            shown += os.read(terminal, 4096)
        self.assertIn(REPAIR_LINE.encode(), shown)
        process.wait_for_window()
        # Long enough for a notification to have shown had one been sent.
        time.sleep(3)
        self.assertEqual(self.desktop.count(), 0)
        self.assertEqual(process.stdout(), "")

    def test_a_desktop_that_does_not_answer_holds_nothing_up(self):
        go_on = self.desktop.held_still()
        try:
            game = self.game(data={"dat.raw": REPAIRED})
            # The opening fade runs its course while the desktop says nothing.
            game.wait_until_playing()
            self.assertEqual(game.own_lines(), [REPAIR_LINE])
        finally:
            go_on()
        self.wait_for_notice(game, [REPAIR_LINE])
        self.close_politely(game)
