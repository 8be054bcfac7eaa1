"""Starting the real binary: without a display, against servers that refuse, drop or ignore it,
with standard streams closed, and against an X server that resets whenever its last client
leaves."""

import os
import secrets
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from harness import maps, x_displays
from harness.game import GameTestCase, Tools
from harness.game_process import GameExited, GameProcess, user_environment
from harness.x_input import Input, windows_of
from harness.x_server import XServer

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
        self.secret = secrets.token_hex(16)
        subprocess.run(["xauth", "-f", cookie, "add", ":0", ".", self.secret],
                       check=True, capture_output=True)
        # As a display manager starts it: without -noreset.
        self.server = XServer(reset=True, cookie=cookie)
        self.addCleanup(self.server.stop)
        self.display = self.server.display
        self.nobody = os.path.join(folder.name, "empty")
        open(self.nobody, "wb").close()
        # As a desktop's user has it: the cookie for this display.
        self.user = os.path.join(folder.name, "user")
        subprocess.run(["xauth", "-f", self.user, "add", self.display, ".", self.secret],
                       check=True, capture_output=True)
        self.folder = folder.name

    def test_a_refusing_server_gets_one_line_at_once(self):
        result = self.server.run([Tools.from_environment().game], check=False, timeout=30,
                                 env=dict(self.server.env, XAUTHORITY=self.nobody))
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, lines[:4])
        self.assertIn("the display refused the connection", lines[0])
        self.assertEqual(result.stdout, b"")

    def test_with_the_users_cookie_the_game_shows_its_window(self):
        env = dict(os.environ, DISPLAY=self.display, XAUTHORITY=self.user)
        game = subprocess.Popen([Tools.from_environment().game], env=env, cwd=self.folder,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(game.stderr.close)
        self.addCleanup(game.wait)
        self.addCleanup(game.kill)
        deadline = time.monotonic() + 30
        while game.poll() is None and time.monotonic() < deadline:
            found = windows_of(game.pid, "^Kestavo$", env=env)
            if found:
                break
            time.sleep(0.1)
        self.assertIsNone(game.poll(), game.stderr.read() if game.poll() is not None else "")
        self.assertTrue(found, "no window within 30 s")


class FakeXServer:
    """A local socket where an X server would listen, answering as `behaviour` says:
    "silent" accepts and never answers; "refuse" answers the setup with a refusal giving
    `reason`; "hang up" accepts the setup, then closes at once; "drop" closes at once."""

    def __init__(self, behaviour, reason=b""):
        self.behaviour = behaviour
        self.reason = reason
        self.connections = 0
        self._open = []
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # The abstract name the X library tries first: no file to clean up. Its display is
        # locked, so no other server of the harness's takes it meanwhile.
        self._lock = x_displays.lock_free_display()
        try:
            self._listener.bind(f"\0{x_displays.socket_path(self._lock.number)}")
        except OSError:
            self._lock.release()
            self._listener.close()
            raise
        self.display = f":{self._lock.number}"
        self._listener.listen(64)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            self.connections += 1
            self._open.append(client)
            if self.behaviour != "silent":
                threading.Thread(target=self._answer, args=(client,), daemon=True).start()

    def _answer(self, client):
        try:
            if self.behaviour != "drop":
                head = self._read(client, 12)
                order = "<" if head[:1] == b"l" else ">"
                name, data = struct.unpack(order + "6xHH2x", head)
                self._read(client, name + -name % 4 + data + -data % 4)
                if self.behaviour == "refuse":
                    padded = self.reason + bytes(-len(self.reason) % 4)
                    client.sendall(struct.pack(order + "BBHHH", 0, len(self.reason), 11, 0,
                                               len(padded) // 4) + padded)
                else:
                    client.sendall(struct.pack(order + "BxHHH", 1, 11, 0, 0))
        except OSError:
            pass
        client.close()

    @staticmethod
    def _read(client, size):
        data = b""
        while len(data) < size:
            chunk = client.recv(size - len(data))
            if not chunk:
                raise OSError("the client left")
            data += chunk
        return data

    def stop(self):
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self._thread.join()
        for client in self._open:
            client.close()
        self._lock.release()


# behaviour, reason -> what the game says, and whether it must stop at the first connection
FAKE_SERVERS = {
    "refuses with an empty reason": ("refuse", b"",
                                     "the display refused the connection (it gave no reason)",
                                     True),
    "refuses with a reason": ("refuse", b"Go away\n", "the display refused the connection (Go "
                              "away); start the game as the desktop's user", True),
    # Terminal escapes (clear the screen, set the title) reach the player as harmless '?'.
    "refuses with escapes": ("refuse", b"\x1b[2J\x1b]0;owned\x07 go away",
                             "refused the connection (?[2J?]0;owned? go away)", True),
    "accepts and never answers": ("silent", b"", "the display accepted the connection but did "
                                  "not answer within 5 s", True),
    # A resetting server drops connections for a moment: worth retrying, not worth dying for.
    "accepts, then hangs up": ("hang up", b"", "cannot open the display", False),
    "hangs up at once": ("drop", b"", "cannot open the display", False),
}


class FakeServerTest(unittest.TestCase):
    def test_each_answer_gets_one_line_and_no_wait_beyond_the_bound(self):
        for name, (behaviour, reason, line, at_once) in FAKE_SERVERS.items():
            with self.subTest(name):
                server = FakeXServer(behaviour, reason)
                self.addCleanup(server.stop)
                env = dict(os.environ, DISPLAY=server.display)
                result = subprocess.run([Tools.from_environment().game], env=env,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.decode(errors="replace").splitlines()
                self.assertEqual(len(lines), 1, lines[:4])
                self.assertIn(line, lines[0])
                self.assertEqual(result.stdout, b"")
                if at_once:
                    self.assertEqual(server.connections, 1)
                else:
                    self.assertGreater(server.connections, 1)


# Standard streams the game is started without, as a launcher may leave them.
CLOSED_STREAMS = [(0,), (2,), (0, 2), (1, 2), (0, 1, 2)]


class ClosedStreamsTest(GameTestCase):
    def start_without(self, game, streams):
        """Starts the game with those standard streams closed; the others go to its files."""
        process = game.process
        closing = " ".join(f"{stream}<&-" for stream in streams)
        with open(process.stdout_path, "wb") as out, open(process.stderr_path, "wb") as err:
            process.process = subprocess.Popen(
                ["sh", "-c", f'exec "$0" {closing}', process.binary], cwd=process.cwd,
                env=user_environment(self.server), stdin=subprocess.DEVNULL, stdout=out,
                stderr=err)
        process.wait_for_window(30)
        game.input = Input(self.server, process.origin, process.size)

    def test_it_plays_and_closes_with_any_standard_stream_closed(self):
        for streams in CLOSED_STREAMS:
            with self.subTest(closed=streams):
                # No font: the game has a line to write on standard error.
                game = self.prepare_game(data={"dat.raw": maps.ABOVE}, font=False)
                self.start_without(game, streams)
                game.look_at_sky()
                game.wait_until_playing()
                self.close_politely(game)
                if 2 not in streams:
                    self.assertIn("fon.ttf was not found", game.stderr())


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
            other = self.server.start(["xprop", "-root", "-spy"], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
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
