"""Every kind of display a player may start the game on, with xdpyinfo as the reference: where
xdpyinfo connects and finds GLX (the X server's OpenGL), the game shows its window; where it does
not, the game says why in one line on standard error and exits 1 within a bound."""

import contextlib
import os
import re
import secrets
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from harness import maps, x_displays, x_server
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
        # Locked, so that no server of the harness starts there meanwhile.
        lock = x_displays.lock_free_display()
        self.addCleanup(lock.release)
        number = lock.number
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
        # weston picks Xwayland's display itself and replaces the socket file there: it must
        # find locked every display that shows another sign of its server.
        with x_server.starting_alone():
            expected, guards = x_displays.guard_lowest_free()
            try:
                weston = subprocess.Popen(["weston", "--backend=headless-backend.so",
                                           "--xwayland", "--socket=kestavo-test",
                                           f"--log={log}"], env=env,
                                          stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                self.addCleanup(weston.wait, 30)
                self.addCleanup(weston.terminate)
                display = None
                deadline = time.monotonic() + 30
                while (display is None and time.monotonic() < deadline
                       and weston.poll() is None):
                    time.sleep(0.1)
                    with open(log, "a+") as text:
                        text.seek(0)
                        found = re.search(r"xserver listening on display (:\d+)", text.read())
                    display = found.group(1) if found else None
            finally:
                for guard in guards:
                    guard.release()
        self.assertIsNotNone(display, "weston did not start Xwayland's socket within 30 s")
        self.assertEqual(display, f":{expected}", "weston took another display than the free one")
        matrix.check("Xwayland under weston", matrix.environment(display))


# GLX's requests (minor opcodes) that make a context; the core request that makes a window.
GLX_CREATE_CONTEXT = {3, 24, 34}
CREATE_WINDOW = 1


def making_a_context(major, minor, glx):
    return major == glx and minor in GLX_CREATE_CONTEXT


def making_a_window(major, _minor, _glx):
    return major == CREATE_WINDOW


class DroppingProxy:
    """A display in front of `server` that passes every connection on, but drops one at its
    first request that `drops(major, minor, glx)` picks (glx: GLX's major opcode), as a server
    that cannot serve it may."""

    def __init__(self, test, server, drops):
        said = server.run(["xdpyinfo", "-queryExtensions"]).stdout.decode()
        self.glx = int(re.search(r"GLX\s+\(opcode: (\d+)", said).group(1))
        self.drops = drops
        self.server_number = int(server.display[1:])
        self.dropped = 0
        lock = x_displays.lock_free_display()
        test.addCleanup(lock.release)
        self.display = f":{lock.number}"
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind("\0" + x_displays.socket_path(lock.number))
        self._listener.listen(16)
        test.addCleanup(self._stop)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            upstream = x_displays.connect(self.server_number)
            threading.Thread(target=self._requests, args=(client, upstream), daemon=True).start()
            threading.Thread(target=self._replies, args=(upstream, client), daemon=True).start()

    @staticmethod
    def _replies(upstream, client):
        with contextlib.suppress(OSError):
            while chunk := upstream.recv(65536):
                client.sendall(chunk)
        with contextlib.suppress(OSError):
            client.shutdown(socket.SHUT_RDWR)

    def _requests(self, client, upstream):
        """Passes the client's requests on whole, reading each one's length from its header
        (BIG-REQUESTS' long form included), until one is to be dropped at."""
        buffer = b""
        order = None
        try:
            while chunk := client.recv(65536):
                buffer += chunk
                if order is None:
                    if len(buffer) < 12:
                        continue
                    order = "<" if buffer[:1] == b"l" else ">"
                    name, data = struct.unpack_from(order + "HH", buffer, 6)
                    size = 12 + name + -name % 4 + data + -data % 4
                    if len(buffer) < size:
                        order = None
                        continue
                    upstream.sendall(buffer[:size])
                    buffer = buffer[size:]
                while len(buffer) >= 4:
                    major, minor, length = struct.unpack_from(order + "BBH", buffer)
                    if length == 0 and len(buffer) < 8:
                        break
                    size = 4 * (length or struct.unpack_from(order + "I", buffer, 4)[0])
                    if self.drops(major, minor, self.glx):
                        self.dropped += 1
                        return
                    if len(buffer) < size:
                        break
                    upstream.sendall(buffer[:size])
                    buffer = buffer[size:]
        except OSError:
            pass
        finally:
            for end in (client, upstream):
                with contextlib.suppress(OSError):
                    end.shutdown(socket.SHUT_RDWR)
                end.close()

    def _stop(self):
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()


class OpenGlTest(unittest.TestCase):
    """A display whose GL cannot serve the game: one line of the game's own, exit status 1."""

    def run_game(self, env):
        """The game on env's display, with the font where it looks, so that its only line is
        about the GL. Returns its result and its own lines."""
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "data"))
            shutil.copy(Tools.from_environment().font, os.path.join(folder, "data", "fon.ttf"))
            result = subprocess.run([Tools.from_environment().game], env=env, cwd=folder,
                                    capture_output=True, timeout=FAILING_BOUND)
        own = [line for line in result.stderr.decode(errors="replace").splitlines()
               if line.startswith("kestavo: ")]
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(own), 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        return result, own

    def test_indirect_rendering(self):
        # Without +iglx the server refuses indirect contexts; with it, the context is made but
        # its GL is too old for the extension loader (or, as Debian 13's Xvfb does, the
        # server drops the connection: see below).
        for name, arguments in (("indirect refused", []), ("indirect allowed", ["+iglx"])):
            with self.subTest(name):
                server = XServer(arguments=arguments)
                self.addCleanup(server.stop)
                _, own = self.run_game(dict(server.env, LIBGL_ALWAYS_INDIRECT="1"))
                self.assertIn("LIBGL_ALWAYS_INDIRECT", own[0])

    def test_a_connection_dropped_while_the_gl_starts(self):
        # The X library's own handler would print "X connection to :N broken" and exit, as
        # it did where Debian 13's Xvfb, asked for an indirect context with +iglx, ended.
        for name, drops, indirect, says in (
                ("making the display check's indirect context", making_a_context, "1",
                 "unset LIBGL_ALWAYS_INDIRECT"),
                ("making the display check's context", making_a_context, "0",
                 "X server stopped"),
                # On the window library's connection, once the display check is done.
                ("making the window", making_a_window, "0", "X server stopped")):
            with self.subTest(name, LIBGL_ALWAYS_INDIRECT=indirect):
                server = XServer(arguments=["+iglx"])
                self.addCleanup(server.stop)
                proxy = DroppingProxy(self, server, drops)
                env = dict(server.env, DISPLAY=proxy.display, LIBGL_ALWAYS_INDIRECT=indirect)
                result, own = self.run_game(env)
                self.assertEqual(proxy.dropped, 1, result.stderr)
                self.assertIn(f'the display "{proxy.display}" closed the game\'s connection',
                              own[0])
                self.assertIn(says, own[0])
                self.assertNotIn(b"broken", result.stderr)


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
            # The game alone sees this name server, through a mount namespace of its own;
            # where one cannot be made (a chroot, a container), there is nothing to test.
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$0" /etc/resolv.conf && exec "$1"', resolver]
            probe = subprocess.run([*command, "true"], capture_output=True, timeout=30)
            if probe.returncode != 0:
                said = probe.stderr.decode(errors="replace").strip().splitlines()
                self.skipTest("cannot make a mount namespace with its own resolv.conf: "
                              + (said[0] if said else f"exit status {probe.returncode}"))
            command.append(Tools.from_environment().game)
            env = dict(os.environ, DISPLAY="nowhere.kestavo.invalid:0")
            result = subprocess.run(command, env=env, cwd=folder, capture_output=True,
                                    timeout=FAILING_BOUND)
        lines = result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(result.returncode, 1, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("looking up the host nowhere.kestavo.invalid took over 5 s", lines[0])


SSHD_CONFIG = """\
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


# The name ssh knows the test's sshd by: never looked up, as ssh runs that sshd itself.
SSH_HOST = "kestavo-test-sshd"


class SshForwardingTest(unittest.TestCase):
    """The game started over ssh -X, to an sshd of the test's own with throwaway keys:
    trusted forwarding (-Y) passes GLX on; untrusted (-X with upstream OpenSSH's default
    ForwardX11Trusted=no) hides it, and the game must say so.

    ssh runs that sshd itself, as its ProxyCommand (sshd -i, on the pipe alone): nothing
    listens that another local process could answer first, the host key is pinned all the
    same, and the sshd ends with its ssh, which ends with the test (--pdeathsig)."""

    def setUp(self):
        if (os.geteuid() != 0 or not os.path.exists("/usr/sbin/sshd") or not shutil.which("ssh")
                or not shutil.which("setpriv")):
            self.skipTest("needs root, sshd, ssh and setpriv "
                          "(openssh-server, openssh-client, util-linux)")
        try:
            socket.getaddrinfo("localhost", None)
        except socket.gaierror as error:
            self.skipTest(f"localhost does not resolve here ({error}), and ssh forwards X to "
                          "localhost:N")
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
        config = os.path.join(folder, "sshd_config")
        with open(config, "w") as text:
            text.write(SSHD_CONFIG.format(folder=folder))
        self.known_hosts = os.path.join(folder, "known_hosts")
        with open(os.path.join(folder, "host_key.pub")) as key, \
                open(self.known_hosts, "w") as known:
            known.write(f"{SSH_HOST} {key.read()}")
        self.sshd_log = os.path.join(folder, "sshd.log")
        self.proxy = (f"/usr/sbin/sshd -i -e -f {shlex.quote(config)} "
                      f"2>>{shlex.quote(self.sshd_log)}")
        # sshd's privilege separation needs its empty folder, which the system's service
        # would make.
        os.makedirs("/run/sshd", 0o755, exist_ok=True)
        self.server = XServer()
        self.addCleanup(self.server.stop)
        self.user_key = os.path.join(folder, "user_key")

    def through_ssh(self, forwarding):
        base = ["setpriv", "--pdeathsig", "KILL", "ssh", "-F", "/dev/null",
                "-o", f"ProxyCommand={self.proxy.replace('%', '%%')}", "-i", self.user_key,
                "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
                "-o", f"HostKeyAlias={SSH_HOST}", "-o", f"UserKnownHostsFile={self.known_hosts}",
                "-o", "GlobalKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", *forwarding,
                f"root@{SSH_HOST}"]
        said = subprocess.run([*base, "true"], capture_output=True, timeout=30)
        if said.returncode != 0:
            with open(self.sshd_log, errors="replace") as log:
                self.fail(f"ssh to the test's sshd: {said.stderr!r}; sshd: {log.read()[-1000:]}")
        return lambda command: [*base, shlex.join(command)]

    def test_trusted_and_untrusted_forwarding(self):
        env = self.matrix.environment(self.server.display)
        self.matrix.check("ssh -Y (trusted)", env, wrap=self.through_ssh(["-Y"]))
        self.matrix.check("ssh -X (untrusted)", env, says="no OpenGL",
                          wrap=self.through_ssh(["-X", "-o", "ForwardX11Trusted=no"]))


if __name__ == "__main__":
    unittest.main()
