"""Every kind of display a player may start the game on, with xdpyinfo as the reference: where
xdpyinfo connects and finds GLX (the X server's OpenGL), the game shows its window; where it does
not, the game says why in one line on standard error and exits 1 within a bound."""

import os
import re
import secrets
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from harness import maps
from harness.game import GameTestCase, Tools
from harness.game_process import players_environment
from harness.x_server import XServer

# The most a failing start may take: the game's own patience is 5 s, and the X library's last
# try gets as long again.
FAILING_BOUND = 20
WINDOW_BOUND = 60
GLX = re.compile(rb"^\s+GLX\b", re.MULTILINE)


def xauth(path, *command):
    subprocess.run(["xauth", "-f", path, *command], check=True, capture_output=True)


def free_display_number():
    """A display number with no socket of either kind and no TCP port taken."""
    for number in range(150, 400):
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.bind(f"\0/tmp/.X11-unix/X{number}")
        except OSError:
            continue
        finally:
            probe.close()
        with socket.socket() as tcp:
            try:
                tcp.bind(("127.0.0.1", 6000 + number))
            except OSError:
                continue
        return number
    raise RuntimeError("no free display number")


class Outcome:
    def __init__(self, reference, game, seconds, detail):
        self.reference = reference
        self.game = game
        self.seconds = seconds
        self.detail = detail


class DisplayMatrix:
    """Runs the reference and the game on one display and says whether they agree."""

    def __init__(self, test):
        self.test = test
        self.game = Tools.from_environment().game
        self.folder = tempfile.mkdtemp(prefix="kestavo-displays-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.results = []

    def environment(self, display, xauthority=None, **extra):
        env = players_environment(os.environ)
        env.pop("XAUTHORITY", None)
        env["DISPLAY"] = display
        if xauthority:
            env["XAUTHORITY"] = xauthority
        env.update(extra)
        return env

    def reference_connects(self, env, wrap):
        result = subprocess.run(wrap(["xdpyinfo", "-queryExtensions"]), env=env,
                                capture_output=True, timeout=30)
        return result.returncode == 0 and GLX.search(result.stdout) is not None

    def check(self, name, env, says=None, wrap=list, window_env=None):
        """The reference, then the game, on env's display; fails the subtest where they
        disagree. `says` is what the one line must hold where the reference fails; wrap turns
        a command into one that runs it elsewhere (through ssh); window_env is where to look
        for the window (default: env)."""
        with self.test.subTest(name):
            if self.reference_connects(env, wrap):
                self._shows_window(name, env, wrap, window_env or env)
            else:
                self._says_why(name, env, says, wrap)

    def _shows_window(self, name, env, wrap, window_env):
        started = time.monotonic()
        log = open(os.path.join(self.folder, "stderr.txt"), "w+b")
        self.test.addCleanup(log.close)
        # Its pid first, so the game itself can be stopped wherever it runs.
        game = subprocess.Popen(wrap(["sh", "-c", 'echo $$; exec "$0"', self.game]),
                                env=env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=log)
        pid = int(game.stdout.readline() or 0)
        found = b""
        try:
            while time.monotonic() - started < WINDOW_BOUND and game.poll() is None:
                found = subprocess.run(["xdotool", "search", "--name", "^Kestavo$"],
                                       env=window_env, capture_output=True).stdout.strip()
                if found:
                    break
                time.sleep(0.1)
        finally:
            if pid:
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            game.wait(30)
            game.stdout.close()
        log.seek(0)
        error = log.read().decode(errors="replace")
        self.results.append((name, "connects", "window" if found else "none",
                             time.monotonic() - started))
        self.test.assertTrue(found, f"{name}: xdpyinfo connects, but no game window within "
                                    f"{WINDOW_BOUND} s: {error[-600:]}")

    def _says_why(self, name, env, says, wrap):
        started = time.monotonic()
        result = subprocess.run(wrap([self.game]), env=env, cwd=self.folder,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=FAILING_BOUND)
        seconds = time.monotonic() - started
        lines = result.stderr.decode(errors="replace").splitlines()
        self.results.append((name, "fails", lines[0] if lines else "", seconds))
        self.test.assertEqual(result.returncode, 1, f"{name}: {lines[:4]}")
        self.test.assertEqual(len(lines), 1, f"{name}: {lines[:4]}")
        self.test.assertTrue(lines[0].startswith("kestavo: "), f"{name}: {lines[0]}")
        if says:
            self.test.assertIn(says, lines[0], name)
        self.test.assertEqual(result.stdout, b"", name)

    def report(self):
        """What each case did and how long it took, for the record (not a check)."""
        for name, reference, game, seconds in self.results:
            print(f"  {name:34} xdpyinfo {reference:8} {seconds:5.2f} s  {game[:150]}",
                  file=sys.stderr)


class CookieAndSpellingTest(unittest.TestCase):
    """One server that demands a cookie and listens on every transport, reached with each kind
    of cookie and by each spelling of its name."""

    def setUp(self):
        self.matrix = DisplayMatrix(self)
        self.addCleanup(self.matrix.report)
        folder = self.matrix.folder
        secret = secrets.token_hex(16)
        # XDM-AUTHORIZATION-1's 16 bytes: 8 of check value, then a DES key whose first byte
        # the server requires to be 0.
        xdm_key = secrets.token_hex(8) + "00" + secrets.token_hex(7)
        server_cookie = os.path.join(folder, "server")
        xauth(server_cookie, "add", ":0", ".", secret)
        xauth(server_cookie, "add", ":0", "XDM-AUTHORIZATION-1", xdm_key)
        self.server = XServer(cookie=server_cookie, arguments=["-listen", "tcp"])
        self.addCleanup(self.server.stop)
        self.number = self.server.display[1:]
        self.cookies = {}
        for kind, value in (("local", secret), ("wrong", secrets.token_hex(16))):
            self.cookies[kind] = os.path.join(folder, kind)
            xauth(self.cookies[kind], "add", f":{self.number}", ".", value)
        # A wildcard entry (family 0xffff) serves any address of that display number.
        listed = subprocess.run(["xauth", "-f", self.cookies["local"], "nlist"], check=True,
                                capture_output=True).stdout
        wild = b"ffff" + listed.split(b"\n")[0][4:] + b"\n"
        self.cookies["wildcard"] = os.path.join(folder, "wildcard")
        subprocess.run(["xauth", "-f", self.cookies["wildcard"], "nmerge", "-"], input=wild,
                       check=True, capture_output=True)
        self.cookies["none"] = os.path.join(folder, "none")
        open(self.cookies["none"], "wb").close()
        # A kind the game's own handshake does not present, so the X library's open decides;
        # this key is not the server's.
        self.cookies["XDM-AUTHORIZATION-1"] = os.path.join(folder, "xdm")
        xauth(self.cookies["XDM-AUTHORIZATION-1"], "add", f":{self.number}",
              "XDM-AUTHORIZATION-1", secrets.token_hex(16))
        # The server's own XDM-AUTHORIZATION-1 key, alone and beside a cookie the server no
        # longer takes (as after a new login): the X library presents the key either way.
        self.cookies["server's XDM-AUTHORIZATION-1"] = os.path.join(folder, "xdm-right")
        xauth(self.cookies["server's XDM-AUTHORIZATION-1"], "add", f":{self.number}",
              "XDM-AUTHORIZATION-1", xdm_key)
        self.cookies["server's XDM-AUTHORIZATION-1 and a stale cookie"] = os.path.join(
            folder, "xdm-and-stale")
        for entry in ((".", secrets.token_hex(16)), ("XDM-AUTHORIZATION-1", xdm_key)):
            xauth(self.cookies["server's XDM-AUTHORIZATION-1 and a stale cookie"], "add",
                  f":{self.number}", *entry)

    def test_each_cookie_kind(self):
        for kind, says in (("local", None), ("wildcard", None),
                           ("wrong", "refused the connection"),
                           ("none", "refused the connection"),
                           ("XDM-AUTHORIZATION-1", "XDM-AUTHORIZATION-1")):
            env = self.matrix.environment(f":{self.number}", self.cookies[kind])
            self.matrix.check(f"cookie {kind}", env, says=says)

    def test_each_spelling_of_the_name(self):
        n = self.number
        for spelling in (f":{n}", f":{n}.0", f"unix:{n}", f"unix/:{n}", f"localhost:{n}",
                         f"127.0.0.1:{n}", f"::1:{n}", f"[::1]:{n}", f"tcp/localhost:{n}",
                         f"inet/127.0.0.1:{n}", f"inet6/[::1]:{n}", f"inet6/::1:{n}"):
            env = self.matrix.environment(spelling, self.cookies["local"])
            self.matrix.check(f"spelling {spelling}", env)

    def test_what_only_the_x_library_reads(self):
        # Displays the X library opens but the game's own handshake cannot read: an
        # authorization it does not speak, and spellings its parser does not know (the X library
        # reads the numbers with strtoul, which takes a sign and leading blanks).
        n = self.number
        cases = [("cookie server's XDM-AUTHORIZATION-1", f":{n}",
                  self.cookies["server's XDM-AUTHORIZATION-1"]),
                 ("cookie server's XDM-AUTHORIZATION-1 and a stale cookie", f":{n}",
                  self.cookies["server's XDM-AUTHORIZATION-1 and a stale cookie"]),
                 ("cookie server's XDM-AUTHORIZATION-1 over TCP", f"localhost:{n}",
                  self.cookies["server's XDM-AUTHORIZATION-1"])]
        cases += [(f"spelling {spelling!r}", spelling, self.cookies["local"])
                  for spelling in (f": {n}", f":+{n}", f":{n}.+0", f"unix/: {n}")]
        for name, display, cookie in cases:
            env = self.matrix.environment(display, cookie)
            # Each is a display the game must open: the reference must say so too.
            self.assertTrue(self.matrix.reference_connects(env, list), name)
            self.matrix.check(name, env)

    def test_a_screen_the_server_does_not_have(self):
        env = self.matrix.environment(f":{self.number}.1", self.cookies["local"])
        self.matrix.check("missing screen", env, says="names screen 1")

    def test_open_to_everyone_and_to_this_user(self):
        # The server's access list: this user by name, then no cookie needed.
        user = subprocess.run(["id", "-un"], check=True, capture_output=True,
                              text=True).stdout.strip()
        granted = self.matrix.environment(f":{self.number}", self.cookies["local"])
        subprocess.run(["xhost", f"+si:localuser:{user}"], env=granted, check=True,
                       capture_output=True)
        env = self.matrix.environment(f":{self.number}", self.cookies["none"])
        self.matrix.check("xhost +si:localuser", env)


class TransportTest(unittest.TestCase):
    """Servers without a cookie that listen on one transport only, or none that the game can
    use, or offer no GLX."""

    def setUp(self):
        self.matrix = DisplayMatrix(self)
        self.addCleanup(self.matrix.report)

    def server(self, *arguments):
        server = XServer(arguments=arguments)
        self.addCleanup(server.stop)
        return server

    def test_each_transport_alone(self):
        cases = {
            "tcp only": ["-listen", "tcp", "-nolisten", "unix", "-nolisten", "local"],
            "socket file only": ["-nolisten", "local"],
            "abstract socket only": ["-nolisten", "unix"],
        }
        for name, arguments in cases.items():
            server = self.server(*arguments)
            self.matrix.check(name, self.matrix.environment(server.display))

    def test_access_control_off(self):
        folder = self.matrix.folder
        server_cookie = os.path.join(folder, "server")
        xauth(server_cookie, "add", ":0", ".", secrets.token_hex(16))
        server = XServer(cookie=server_cookie, arguments=["-ac"])
        self.addCleanup(server.stop)
        nobody = os.path.join(folder, "none")
        open(nobody, "wb").close()
        self.matrix.check("-ac", self.matrix.environment(server.display, nobody))

    def test_no_glx(self):
        server = self.server("-extension", "GLX")
        self.matrix.check("no GLX", self.matrix.environment(server.display), says="no OpenGL")

    def test_nothing_at_display(self):
        number = free_display_number()
        for display in (f":{number}", f"localhost:{number}", "garbage"):
            self.matrix.check(f"nothing at {display}", self.matrix.environment(display),
                              says=f'cannot open the display "{display}"')


class XwaylandTest(unittest.TestCase):
    """Xwayland under a headless weston: what players on a Wayland desktop get."""

    def test_xwayland_under_headless_weston(self):
        if not shutil.which("weston") or not shutil.which("Xwayland"):
            self.skipTest("weston and Xwayland are not installed (scripts/install-deps.sh test)")
        matrix = DisplayMatrix(self)
        self.addCleanup(matrix.report)
        runtime = os.path.join(matrix.folder, "runtime")
        os.mkdir(runtime, 0o700)
        log = os.path.join(matrix.folder, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--xwayland",
                                   "--socket=kestavo-test", f"--log={log}"], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(weston.wait, 30)
        self.addCleanup(weston.terminate)
        display = None
        deadline = time.monotonic() + 30
        while display is None and time.monotonic() < deadline and weston.poll() is None:
            time.sleep(0.1)
            with open(log, "a+") as text:
                text.seek(0)
                found = re.search(r"xserver listening on display (:\d+)", text.read())
            display = found.group(1) if found else None
        self.assertIsNotNone(display, "weston did not start Xwayland's socket within 30 s")
        matrix.check("Xwayland under weston", matrix.environment(display))


class OpenGlTest(unittest.TestCase):
    """A display whose GL cannot serve the game: one line of the game's own, exit status 1."""

    def test_indirect_rendering(self):
        # Without +iglx the server refuses indirect contexts; with it, the context is made but
        # its GL is too old for the extension loader.
        for name, arguments in (("indirect refused", []), ("indirect allowed", ["+iglx"])):
            with self.subTest(name):
                server = XServer(arguments=arguments)
                self.addCleanup(server.stop)
                env = dict(server.env, LIBGL_ALWAYS_INDIRECT="1")
                with tempfile.TemporaryDirectory() as folder:
                    # The font where the game looks, so that its only line is about the GL.
                    os.mkdir(os.path.join(folder, "data"))
                    shutil.copy(Tools.from_environment().font,
                                os.path.join(folder, "data", "fon.ttf"))
                    result = subprocess.run([Tools.from_environment().game], env=env, cwd=folder,
                                            capture_output=True, timeout=FAILING_BOUND)
                self.assertEqual(result.returncode, 1, result.stderr)
                own = [line for line in result.stderr.decode(errors="replace").splitlines()
                       if line.startswith("kestavo: ")]
                self.assertEqual(len(own), 1, result.stderr)
                self.assertIn("LIBGL_ALWAYS_INDIRECT", own[0])


class NoFloatTextureTest(GameTestCase):
    """Mesa without float textures, as an old GL is: the landscape cannot be lifted, so it is
    drawn flat, and the ball must feel it flat too rather than roll on hills nobody sees."""

    def test_the_ground_is_felt_as_it_is_drawn(self):
        self.server.env = dict(self.server.env,
                               MESA_EXTENSION_OVERRIDE="-GL_ARB_texture_float",
                               MESA_GL_VERSION_OVERRIDE="2.1")
        # The file's ground lies far above the ball's start: felt there, it holds nothing, and
        # the ball falls for ever. Felt flat at 0, as drawn, the ball lands and rests.
        game = self.game(data={"dat.raw": maps.ABOVE})
        game.look_at_sky()
        # By the end of the opening fade a falling ball is well past 20 units a second.
        game.wait_until_playing()
        game.wait_for_speed(lambda speed: speed < 0.5, 120,
                            "the ball to land on the ground as drawn and rest")
        self.assertIn("no float textures", game.stderr())
        self.assertIn("drawn and felt flat", game.stderr())


class SlowNameServiceTest(unittest.TestCase):
    """A host name whose look-up never ends, as behind a dead name server: the game's 5 s hold
    bounds the look-up too, instead of waiting as long as the resolver does."""

    def test_a_look_up_that_never_ends(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare, for a name server of the test's own")
        name_server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(name_server.close)
        try:
            # It takes every question and answers none.
            name_server.bind(("127.0.0.1", 53))
        except OSError:
            self.skipTest("port 53 on 127.0.0.1 is taken")
        with tempfile.TemporaryDirectory() as folder:
            resolver = os.path.join(folder, "resolv.conf")
            with open(resolver, "w") as text:
                text.write("nameserver 127.0.0.1\noptions timeout:60 attempts:1\n")
            # The game alone sees this name server, through a mount namespace of its own.
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$0" /etc/resolv.conf && exec "$1"', resolver,
                       Tools.from_environment().game]
            env = dict(os.environ, DISPLAY="nowhere.kestavo.invalid:0")
            result = subprocess.run(command, env=env, cwd=folder, capture_output=True,
                                    timeout=FAILING_BOUND)
        lines = result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(result.returncode, 1, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("looking up the host nowhere.kestavo.invalid took over 5 s", lines[0])


SSHD_CONFIG = """\
ListenAddress 127.0.0.1
Port {port}
HostKey {folder}/host_key
AuthorizedKeysFile {folder}/user_key.pub
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
PrintMotd no
PrintLastLog no
X11Forwarding yes
X11UseLocalhost yes
XAuthLocation {folder}/xauth
SetEnv XAUTHORITY={folder}/forwarded
"""


class SshForwardingTest(unittest.TestCase):
    """The game started over ssh -X, through an sshd of the test's own on 127.0.0.1 with
    throwaway keys: trusted forwarding (-Y) passes GLX on; untrusted (-X with upstream
    OpenSSH's default ForwardX11Trusted=no) hides it, and the game must say so."""

    def setUp(self):
        if os.geteuid() != 0 or not os.path.exists("/usr/sbin/sshd") or not shutil.which("ssh"):
            self.skipTest("needs root, sshd and ssh (openssh-server, openssh-client)")
        self.matrix = DisplayMatrix(self)
        self.addCleanup(self.matrix.report)
        folder = self.matrix.folder
        for key in ("host_key", "user_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(folder, key)], check=True, capture_output=True)
        # The session's cookie goes to a file of the test's, not the user's ~/.Xauthority.
        wrapper = os.path.join(folder, "xauth")
        with open(wrapper, "w") as script:
            script.write(f'#!/bin/sh\nexec xauth -f "{folder}/forwarded" "$@"\n')
        os.chmod(wrapper, 0o755)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        config = os.path.join(folder, "sshd_config")
        with open(config, "w") as text:
            text.write(SSHD_CONFIG.format(port=self.port, folder=folder))
        # sshd's privilege separation needs its empty folder, which the system's service
        # would make.
        os.makedirs("/run/sshd", 0o755, exist_ok=True)
        self.sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.addCleanup(self.sshd.wait, 30)
        self.addCleanup(self.sshd.terminate)
        self.server = XServer()
        self.addCleanup(self.server.stop)
        self.user_key = os.path.join(folder, "user_key")

    def through_ssh(self, forwarding):
        base = ["ssh", "-F", "/dev/null", "-p", str(self.port), "-i", self.user_key,
                "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", *forwarding,
                "root@127.0.0.1"]
        deadline = time.monotonic() + 10
        while subprocess.run([*base, "true"], capture_output=True).returncode != 0:
            self.assertLess(time.monotonic(), deadline, "the test's sshd did not answer")
            time.sleep(0.1)
        return lambda command: [*base, shlex.join(command)]

    def test_trusted_and_untrusted_forwarding(self):
        env = self.matrix.environment(self.server.display)
        self.matrix.check("ssh -Y (trusted)", env, wrap=self.through_ssh(["-Y"]))
        self.matrix.check("ssh -X (untrusted)", env, says="no OpenGL",
                          wrap=self.through_ssh(["-X", "-o", "ForwardX11Trusted=no"]))


if __name__ == "__main__":
    unittest.main()
