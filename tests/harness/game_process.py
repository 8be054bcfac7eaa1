"""The game binary as a process, run as a user runs it.

Nothing is preloaded into it and its environment is the test's own plus DISPLAY; it runs in a
working folder of its own, whose data/ the test fills.
"""

import os
import re
import shutil
import signal
import tempfile
import time

from . import maps, screen
from .x_input import xdotool

FOLDER = "<folder>"  # as a data/ entry's contents: make a folder of that name
PIPE = "<pipe>"  # as a data/ entry's contents: make a named pipe (FIFO) of that name
# As a data/ entry's contents: a height file that nobody but root may open (mode 000); the
# game must then run as another user (user=...) when the tests run as root.
LOCKED = "<locked>"


class GameExited(AssertionError):
    pass


def owned_by_another(server, window):
    """Whether the window belongs to another one, as a message box shown in front of the game's
    window does (its WM_TRANSIENT_FOR names the owner)."""
    said = server.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], check=False)
    return "window id" in said.stdout.decode()


def players_environment(env):
    """env less what only the tests use (the harness's PYTHONPATH too) and any LD_PRELOAD the
    test runner carries: the game starts with nothing preloaded."""
    return {k: v for k, v in env.items()
            if not k.startswith("KESTAVO_") and k not in ("LD_PRELOAD", "PYTHONPATH")}


def user_environment(server):
    """The player's environment with the server's DISPLAY."""
    return players_environment(server.env)


class GameProcess:
    def __init__(self, server, binary, data=None, cwd=None, user=None, home=False, inject=None):
        """data maps names in data/ to bytes, None (left out), FOLDER or PIPE.

        cwd is the working folder (default: a fresh one holding data/); user is a numeric user
        id to run as, without HOME (starting it needs root), unless home is true: then its HOME
        is the game's own folder. inject is environment added on top of the player's to inject
        a fault on purpose (LD_PRELOAD and what the preloaded library reads, say).
        """
        self.server = server
        self.binary = binary
        self.inject = inject or {}
        self.user = user
        self.home = home
        self.folder = tempfile.mkdtemp(prefix="kestavo-e2e-")
        self.data_dir = os.path.join(self.folder, "data")
        os.makedirs(self.data_dir)
        for name, contents in (data or {}).items():
            self.put(name, contents)
        self.cwd = cwd or self.folder
        self.stdout_path = os.path.join(self.folder, "stdout.txt")
        self.stderr_path = os.path.join(self.folder, "stderr.txt")
        self.process = None
        self.window = None
        self.origin = (0, 0)
        self.size = (0, 0)
        # What the window showed the moment it was first seen, before the game placed it.
        self.first_frame = None

    def put(self, name, contents):
        path = os.path.join(self.data_dir, name)
        if contents is None:
            return
        if isinstance(contents, str) and contents == FOLDER:
            os.makedirs(path)
        elif isinstance(contents, str) and contents == PIPE:
            os.mkfifo(path)
        elif isinstance(contents, str) and contents == LOCKED:
            with open(path, "wb") as out:
                out.write(maps.ABOVE)
            os.chmod(path, 0)
        else:
            with open(path, "wb") as out:
                out.write(contents)

    def start(self):
        """Starts the game; returns at once, before its window shows."""
        env = dict(user_environment(self.server), **self.inject)
        as_user = {}
        if self.user is not None:
            env.pop("HOME", None)
            if self.home:
                env["HOME"] = self.folder
            self._open_to_everyone()
            as_user = {"user": self.user, "group": self.user, "extra_groups": []}
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = self.server.start([self.binary], cwd=self.cwd, env=env, stdout=out,
                                             stderr=err, **as_user)
        return self

    def _open_to_everyone(self):
        """A copy of the binary and the data that another user may read and run."""
        self.binary = shutil.copy(self.binary, os.path.join(self.folder, "kestavo"))
        for folder, _, files in os.walk(self.folder):
            os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                if os.stat(path).st_mode & 0o777:
                    os.chmod(path, 0o755)

    def find_window(self):
        """The game's window id once it is viewable, else None; raises if the game has exited."""
        if self.process.poll() is not None:
            raise GameExited(f"the game exited early with {self.process.returncode}: "
                             f"{self.stderr()}")
        found = xdotool(self.server, "search", "--pid", self.process.pid, "--name", "^Kestavo$",
                        check=False)
        for window in found.stdout.decode().split():
            info = self.server.run(["xwininfo", "-id", window], check=False).stdout.decode()
            if "IsViewable" not in info or owned_by_another(self.server, window):
                continue
            self.window = window
            self.origin = (_field(info, "Absolute upper-left X"),
                           _field(info, "Absolute upper-left Y"))
            self.size = (_field(info, "Width"), _field(info, "Height"))
            return window
        return None

    def wait_for_window(self, timeout=30):
        """The game's window once it shows and has stopped moving: the game places its window
        itself right after it appears."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.find_window():
                # Read from the window itself, wherever it is about to move: the wait for its
                # place below would otherwise let the opening fade run on.
                self.first_frame = screen.screenshot(self.server, 0, 0, *self.size,
                                                     window=int(self.window))
                self._wait_until_placed(deadline)
                return self.window
            time.sleep(0.05)
        raise AssertionError(f"the game showed no window within {timeout} s")

    def _wait_until_placed(self, deadline, steady=0.3):
        origin, since = self.origin, time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            if not self.find_window():
                continue
            if self.origin != origin:
                origin, since = self.origin, time.monotonic()
            elif time.monotonic() - since >= steady:
                return
        raise AssertionError("the game's window did not come to rest on the screen")

    def running(self):
        return self.process is not None and self.process.poll() is None

    def request_close(self, close_tool):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        self.server.run([close_tool, self.window])

    def wait_exit(self, timeout):
        """The exit status, waiting at most timeout seconds for it."""
        return self.process.wait(timeout)

    def stdout(self):
        return _read(self.stdout_path)

    def stderr(self):
        return _read(self.stderr_path)

    def own_lines(self):
        """The lines the game writes about itself on standard error."""
        return [line for line in self.stderr().splitlines() if line.startswith("kestavo:")]

    def kill(self):
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def remove(self):
        self.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


def process_status_mib(pid, field):
    """A memory figure of a process from /proc (VmRSS, VmHWM...) in MiB; None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def _field(info, name):
    return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))


def _read(path):
    with open(path, "rb") as f:
        return f.read().decode(errors="replace")
