"""The one way to run a command under a private X server, for Python (XServer) and, through
main, for the shell (tests/with-xvfb.sh).

Usage: python3 -m harness.x_server [--reset] COMMAND [ARGUMENT...]
Runs COMMAND with DISPLAY set to a fresh Xvfb, then stops that server; exits with its status.
"""

import contextlib
import fcntl
import os
import signal
import stat
import subprocess
import sys
import time

from . import x_displays

# Room for the window and for the tests' other windows beside it.
SCREEN = "1280x1024x24"
# Servers starting at the same moment would race for a display number; start one at a time.
START_LOCK_NAME = "kestavo-xvfb-start.lock"
# The window manager of the tests that ask for one.
OPENBOX = ["openbox", "--sm-disable"]


def start_lock_path():
    """The user's own lock file: in XDG_RUNTIME_DIR when that is a folder of the user's that
    nobody else may write, else a name of the user's id in /tmp."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if os.path.isabs(runtime):
        try:
            info = os.stat(runtime)
        except OSError:
            info = None
        if (info and stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid()
                and not info.st_mode & (stat.S_IWGRP | stat.S_IWOTH)):
            return os.path.join(runtime, START_LOCK_NAME)
    return f"/tmp/kestavo-xvfb-start-{os.getuid()}.lock"


def open_start_lock(path):
    """Opens the lock file for locking: never through a link, never truncating, and only when
    the user owns it, so that another user's file in /tmp can neither be written nor hold the
    lock."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode) or info.st_uid != os.getuid():
        os.close(fd)
        raise RuntimeError(f"{path} is not a file of this user's; remove it")
    return os.fdopen(fd, "r+b")


@contextlib.contextmanager
def starting_alone():
    """Held while a server of the harness picks its display and binds it."""
    with open_start_lock(start_lock_path()) as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


class XServer:
    """A private Xvfb, stopped by its process id.

    By default it is started with -noreset: like a desktop's server it outlives its clients.
    With reset=True it resets whenever its last client leaves, and drops a client whose
    connection arrived before it noticed that. With a cookie file (xauth's format) it refuses
    every client that does not present one of its cookies. Xvfb's own arguments, if any, come
    last (["-listen", "tcp"] opens TCP). With window_manager=True, openbox manages its windows;
    a list there is the command of another window manager, which must announce itself (EWMH).
    screen: the screen's width, height and depth, as Xvfb's -screen takes them.
    """

    def __init__(self, reset=False, cookie=None, arguments=(), window_manager=False,
                 screen=SCREEN):
        self.reset = reset
        self.screen = screen
        self.cookie = cookie
        self.arguments = list(arguments)
        self.process = None
        self.lock = None
        self.window_manager = None
        with starting_alone():
            self._start()
        if window_manager:
            self._start_window_manager(OPENBOX if window_manager is True else window_manager)

    def _start_window_manager(self, command):
        """A window manager on the server, stopped with it: Wine on a server without one left
        close requests unanswered now and then."""
        self.window_manager = self.start(command, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            said = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
            if "window id" in said.stdout.decode():
                return
            if self.window_manager.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError(f"{command[0]} did not start on {self.display}")

    def _start(self):
        # The number is picked here, not by Xvfb (see x_displays); a server that cannot bind
        # every listener there after all exits at once, and the next number is tried.
        tried = set()
        for _ in range(10):
            self.lock = x_displays.lock_free_display(skip=tried)
            tried.add(self.lock.number)
            if self._start_on(self.lock):
                break
            self.stop()
        else:
            raise RuntimeError(f"Xvfb did not start on any of {sorted(tried)}")
        self.display = f":{self.lock.number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        if self.cookie:
            # It has written its number, so it listens; a client could only be refused.
            return
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.run(["xdpyinfo"], check=False).returncode == 0:
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError(f"Xvfb on {self.display} does not answer")

    def _start_on(self, lock):
        """Starts Xvfb on the locked display; whether it listens there. It writes the number
        to the pipe once it listens (it writes no lock file of its own then: the harness's
        names it)."""
        read_end, write_end = os.pipe()
        command = ["Xvfb", f":{lock.number}", "-displayfd", str(write_end), "-screen", "0",
                   self.screen, "-nolisten", "tcp"]
        if not self.reset:
            command.append("-noreset")
        if self.cookie:
            command += ["-auth", self.cookie]
        command += self.arguments
        log = open(os.environ.get("KESTAVO_XVFB_LOG", os.devnull), "ab")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=log,
                                        pass_fds=(write_end,))
        os.close(write_end)
        log.close()
        lock.hand_to(self.process.pid)
        with os.fdopen(read_end) as pipe:
            return pipe.readline().strip() == str(lock.number)

    def run(self, command, check=True, timeout=60, **options):
        """Runs a command on this server to completion and returns its result. Its output is
        captured unless options (those of subprocess.run) say where it goes."""
        if "stdout" not in options and "stderr" not in options:
            options["capture_output"] = True
        options.setdefault("env", self.env)
        return subprocess.run(command, check=check, timeout=timeout, **options)

    def start(self, command, **options):
        """Starts a command on this server and returns its process at once; options are those
        of subprocess.Popen, env (by default the server's) included."""
        options.setdefault("env", self.env)
        return subprocess.Popen(command, **options)

    @contextlib.contextmanager
    def held_still(self):
        """Stops the server's process for the duration, as if it were too busy to run: whatever
        clients do meanwhile, it notices only afterwards, all at once."""
        self.process.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            self.process.send_signal(signal.SIGCONT)

    def stop(self):
        if self.window_manager and self.window_manager.poll() is None:
            self.window_manager.terminate()
            try:
                self.window_manager.wait(5)
            except subprocess.TimeoutExpired:
                self.window_manager.kill()
                self.window_manager.wait()
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.lock:
            self.lock.release()
            self.lock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _raise_on_signal(number, _frame):
    raise SystemExit(128 + number)


def main(argv):
    arguments = argv[1:]
    reset = bool(arguments) and arguments[0] == "--reset"
    if reset:
        arguments = arguments[1:]
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    # A test runner's timeout must not leave the server behind.
    signal.signal(signal.SIGTERM, _raise_on_signal)
    signal.signal(signal.SIGINT, _raise_on_signal)
    child = None
    try:
        with XServer(reset=reset) as server:
            child = server.start(arguments)
            status = child.wait()
            # As a shell reports a command that a signal ended.
            return status if status >= 0 else 128 - status
    finally:
        if child and child.poll() is None:
            child.kill()
            child.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
