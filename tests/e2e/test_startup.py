"""Starting the real binary: without a display, and against an X server that resets whenever
its last client leaves."""

import os
import secrets
import subprocess
import tempfile
import time
import unittest

from game_process import GameExited, GameProcess
from harness import GameTestCase, Tools

LAUNCHES = 20
DELAYS = [0.5 * i / (LAUNCHES - 1) for i in range(LAUNCHES)]


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_it_says_so(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        result = subprocess.run([Tools.from_environment().game], env=env, capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot open the display", result.stderr)
        self.assertEqual(result.stdout, b"")


class RefusingServerTest(unittest.TestCase):
    """A server that demands a cookie the game does not have: it is not resetting, so the game
    must not wait for it."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        cookie = os.path.join(folder.name, "cookie")
        # The server loads every cookie in the file, whichever display it names.
        subprocess.run(["xauth", "-f", cookie, "add", ":0", ".", secrets.token_hex(16)],
                       check=True, capture_output=True)
        read_end, write_end = os.pipe()
        # Its audit log names every connection it rejects.
        self.log = os.path.join(folder.name, "server.log")
        with open(self.log, "wb") as log:
            server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-auth", cookie,
                                       "-nolisten", "tcp", "-audit", "2"],
                                      stdout=subprocess.DEVNULL, stderr=log,
                                      pass_fds=(write_end,))
        self.server = server
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        self.assertTrue(number, "Xvfb did not start")
        self.display = f":{number}"
        self.nobody = os.path.join(folder.name, "empty")
        open(self.nobody, "wb").close()

    def test_a_refusing_server_gets_one_line_at_once(self):
        env = dict(os.environ, DISPLAY=self.display, XAUTHORITY=self.nobody)
        result = subprocess.run([Tools.from_environment().game], env=env, capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, lines[:4])
        self.assertIn("the display refused the connection", lines[0])
        self.assertEqual(result.stdout, b"")
        # At once: one attempt, not retried while waiting for a server to come up.
        self.server.terminate()
        self.server.wait()
        with open(self.log, errors="replace") as log:
            rejected = [line for line in log if " rejected from " in line]
        self.assertEqual(len(rejected), 1, rejected[:4])


def has_socket(pid):
    """Whether the process has opened a socket: the game's first is its X connection."""
    try:
        links = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
    except OSError:
        return False
    return any(link.startswith("socket:") for link in links)


class ResettingServerTest(GameTestCase):
    # Like a display manager's server without -noreset: once its last client has left it
    # resets, and drops a client whose connection arrived before it noticed.
    reset_server = True

    def connect_other_client(self):
        """An X client that stays connected until killed."""
        deadline = time.monotonic() + 10
        while True:
            other = subprocess.Popen(["xprop", "-root", "-spy"], env=self.server.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            # The first property printed shows that it is connected; it too can be dropped
            # by a reset that the previous game's end started.
            if other.stdout.readline():
                return other
            other.wait()
            other.stdout.close()
            self.assertLess(time.monotonic(), deadline, "xprop never reached the server")
            time.sleep(0.05)

    def start_during_reset(self, game, delay):
        """Starts the game `delay` seconds after the server's last client left, while the
        server has not yet noticed; lets the server go on once the game is connecting."""
        other = self.connect_other_client()
        try:
            with self.server.held_still():
                other.kill()
                other.wait()
                time.sleep(delay)
                game.start()
                deadline = time.monotonic() + 10
                while not has_socket(game.process.pid) and game.running():
                    self.assertLess(time.monotonic(), deadline, "the game never connected")
                    time.sleep(0.005)
        finally:
            other.kill()
            other.wait()
            other.stdout.close()

    def test_every_launch_in_a_burst_shows_its_window(self):
        failures = []
        for i, delay in enumerate(DELAYS):
            # No data: the window shows before anything is read.
            game = GameProcess(self.server, self.tools.game)
            self.addCleanup(game.remove)
            self.start_during_reset(game, delay)
            try:
                game.wait_for_window(30)
                if not game.running():
                    raise GameExited(f"exited with {game.process.returncode} after its window")
            except AssertionError as error:
                failures.append(f"launch {i} ({delay:.3f} s after the last client left): {error}")
            game.remove()
        if failures:
            self.fail(f"{len(failures)} of {LAUNCHES} launches failed:\n" + "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
