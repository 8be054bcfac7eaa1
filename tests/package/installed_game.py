"""Plays the installed game as players start it from the menu, under a private Xvfb.

Usage: installed_game.py CLOSE_TOOL OWN_PLAYER OTHER_PLAYER [SCREENSHOT_FOLDER]

Runs the Exec line of the installed desktop entry with only a desktop session's environment:
as root from a folder without data/, then as OWN_PLAYER, who first makes a landscape of their
own with the installed kestavo-map --parents from two adjacent elevation tiles (which must
give the same map as one raster of the same data), then as OTHER_PLAYER. Each time it checks
the window, the fade-in, the heads-up text and the ground with a landscape's relief, then closes
the window the way a window manager does and expects exit status 0 with no complaint. The skyline
seen from the start shows whose landscape is played: OWN_PLAYER's differs from the default,
OTHER_PLAYER's is the default. Last, the folder the launcher picks for the ways XDG_DATA_HOME
can be set. Root's session has a bus and a notification daemon: the default start sends no
notification, and a landscape the game repairs shows its line in one. Everything it starts is
stopped on any exit, SIGTERM included.

The Xvfb has no authorization file: like a desktop's server with the session's cookie, it
accepts the players' games, which are local clients. It and everything on screen come from the
harness package (tests/harness), which install-test.sh puts on PYTHONPATH.
"""

import difflib
import filecmp
import math
import os
import pwd
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import tiles
from harness import heads_up, screen
from harness.desktop import NotificationSession
from harness.game import (GROUND, Game, Tools, line_pixels, redness, skyline,
                          skyline_difference, skyline_spread)
from harness.game_process import GameProcess
from harness.x_server import XServer

DESKTOP_ENTRY = "/usr/share/applications/io.github.kestavo.Kestavo.desktop"
GAME = "/usr/lib/games/kestavo/kestavo"
DEFAULT_FOLDER = "/var/games/kestavo"
MAP_TOOL = "/usr/games/kestavo-map"
# /etc/profile's PATH for users: the menu finds the launcher in /usr/games through it.
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
# The own landscape's data home: a space in the path, and folders that --parents makes.
OWN_DATA_HOME = "my data"
# Mean skyline difference, in pixels, within which two views show the same landscape. Two runs
# on one landscape, held at the start, agree exactly; the default and the own one differ by
# about 59.
SAME_LANDSCAPE = 3
OTHER_LANDSCAPE = 30


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Player:
    """Root (name None) or an ordinary user, with a desktop session's environment."""

    def __init__(self, name=None):
        self.name = name
        entry = pwd.getpwnam(name or "root")
        self.uid, self.gid, self.home = entry.pw_uid, entry.pw_gid, entry.pw_dir

    def environment(self, display=None, changes=None):
        env = {"PATH": USER_PATH, "HOME": self.home, "USER": self.name or "root",
               "LOGNAME": self.name or "root"}
        if display:
            env["DISPLAY"] = display
        for key, value in (changes or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def popen_options(self):
        if self.name is None:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def shell(self, line, changes=None):
        """Runs a shell line as the player, from their home, as they would type it."""
        result = subprocess.run(["sh", "-c", line], cwd=self.home,
                                env=self.environment(changes=changes), capture_output=True,
                                timeout=300, **self.popen_options())
        check(result.returncode == 0,
              f"{self.name}: '{line}' failed with {result.returncode}: "
              f"{result.stderr.decode(errors='replace').strip()}")
        return result


def launcher_command():
    with open(DESKTOP_ENTRY) as entry:
        match = re.search(r"^Exec=(.*)$", entry.read(), re.M)
    check(match, f"{DESKTOP_ENTRY} has no Exec line")
    command = shlex.split(match.group(1))
    resolved = shutil.which(command[0], path=USER_PATH)
    check(resolved == "/usr/games/kestavo", f"Exec={command[0]} resolves to {resolved}")
    return command


class LaunchedProcess(GameProcess):
    """The game as the menu starts it: the desktop entry's command, run by a player from
    their home (root from a folder without data/), with the session's environment."""

    def __init__(self, server, command, player, changes=None):
        super().__init__(server, command[0])
        self.command = command
        self.player = player
        self.changes = changes
        if player.name is None:
            self.cwd = os.path.join(self.folder, "menu")
            os.makedirs(self.cwd)
        else:
            self.cwd = player.home

    def start(self):
        env = self.player.environment(self.server.display, self.changes)
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = self.server.start(self.command, cwd=self.cwd, env=env, stdout=out,
                                             stderr=err, **self.player.popen_options())
        return self


class InstalledGame(Game):
    """The harness's game on screen, started through the launcher."""

    def __init__(self, server, close_tool, process):
        self.server = server
        self.tools = Tools(process.command[0], close_tool)
        self.process = process
        self.input = None

    def read_heads_up(self):
        """The speed and the goal line once both read well, else None."""
        shot = self.screenshot()
        speed = self.speed(shot)
        goal = screen.read_text(shot, heads_up.GOAL.box())
        if speed is None or not re.search(r"850.*win", goal):
            return None
        return speed, goal


def play(server, close_tool, player, shots, label, changes=None):
    """Plays one game from the menu's command, with these changes to the session's environment;
    returns the skyline of the view from the start. A start without a problem sends no
    notification."""
    process = LaunchedProcess(server, launcher_command(), player, changes)
    game = InstalledGame(server, close_tool, process)
    try:
        game.start(60)
        check(game.process.size == (1024, 600), f"window size: {game.process.size}")
        # The opening fade starts black and clears to the white sky.
        first = screen.brightness(game.screenshot().region((0, 0, 1024, 600), 8))
        check(first < 60, f"the first frame should be dark (fade-in), brightness {first:.0f}")
        game.wait_until_playing(120)

        # Heads-up text, read back: the font beside the game was found.
        speed, goal = game.wait_for(game.read_heads_up, 30,
                                    "the speed and goal lines to read well", interval=1.0)

        # The ground, blue at rest, with the relief of a height map.
        view = game.view_from_start()
        lines = line_pixels(view, GROUND)
        check(lines > 2000, f"the ground should be drawn: {lines} wireframe pixels")
        # Held at the start, the ball is nearly still, so the wireframe is blue: its redness is
        # the speed over 850, a share the fog and the view do not change.
        red = redness(view, GROUND)
        check(red is not None and red < 0.05,
              f"the wireframe at rest should be blue: redness {red}")
        spread = skyline_spread(skyline(view))
        check(spread > 20, f"the ground looks flat: the skyline spreads over {spread} pixels")
        if shots:
            view.save(os.path.join(shots, f"installed-game-{label}.ppm"))

        # A window manager's close button: fade out, exit 0.
        game.request_close()
        status = game.wait_exit(180)
        messages = game.stderr()
        check(status == 0, f"exit status {status}; stderr: {messages}")
        for name in ("fon.ttf", "dat.raw", "file system"):
            check(name not in messages, f"the game complained about {name}: {messages}")
        check(game.own_lines() == [], f"the game complained: {messages}")
        check(game.stdout() == "", "the game wrote to standard output")
        print(f"installed game, {label}: speed {speed}, {goal!r}, {lines} wireframe pixels, "
              f"skyline spread {spread} px, closed with exit 0")
        return skyline(view)
    finally:
        game.stop()


def check_problem_notice(server, close_tool, player, desktop):
    """What goes wrong at start-up, where a player who started the game from the menu sees it:
    a landscape of the player's own that the game repairs, played through the desktop entry
    under a session with a bus and a notification daemon, shows its line once in a desktop
    notification, read back from the screen, and the game plays on."""
    with tempfile.TemporaryDirectory(prefix="kestavo-repaired-") as data_home:
        folder = os.path.join(data_home, "kestavo", "data")
        os.makedirs(folder)
        with open(os.path.join(folder, "dat.raw"), "wb") as out:
            out.write(struct.pack("<9f", *([985.0] * 4 + [math.nan] + [985.0] * 4)))
        changes = dict(desktop.env, XDG_DATA_HOME=data_home)
        game = InstalledGame(server, close_tool,
                             LaunchedProcess(server, launcher_command(), player, changes))
        try:
            game.start(60)
            shown = game.wait_for(lambda: desktop.shown_text() or None, 60,
                                  "a notification of the repaired landscape")
            said = game.own_lines()
            check(len(said) == 1 and "not numbers" in said[0], f"the game said {said}")
            check(len(shown) == 2 and difflib.SequenceMatcher(None, shown[1], said[0]).ratio()
                  > 0.9, f"the notification shows {shown} for {said}")
            game.wait_until_playing(120)
            game.request_close()
            status = game.wait_exit(180)
            check(status == 0, f"exit status {status}; stderr: {game.stderr()}")
            check(game.stdout() == "", "the game wrote to standard output")
            check(desktop.count() == 1, f"{desktop.count()} notifications for one start")
        finally:
            game.stop()
    print(f"installed game, repaired landscape: one notification, {shown[1]!r}")


def launch_folder(server, player, changes):
    """The working folder the launcher gives the game, and what it said on standard error."""
    process = LaunchedProcess(server, launcher_command(), player, changes)
    process.start()
    try:
        deadline = time.monotonic() + 30
        while True:
            check(process.running(), f"the game exited early: {process.stderr()}")
            try:
                if os.readlink(f"/proc/{process.process.pid}/exe") == GAME:
                    return os.readlink(f"/proc/{process.process.pid}/cwd"), process.stderr()
            except OSError:
                pass
            check(time.monotonic() < deadline, "the launcher did not start the game")
            time.sleep(0.02)
    finally:
        process.remove()


def check_launch_folders(server, own, other):
    """Every way of setting XDG_DATA_HOME: an unset, empty or relative one means
    ~/.local/share; a landscape reached through a symbolic link is not played."""
    own.shell("kestavo-map generate --size 9 --parents -o ~/.local/share/kestavo/data/dat.raw")
    own.shell('mkdir -p linked/kestavo/data && '
              'ln -s "$HOME/my data/kestavo/data/dat.raw" linked/kestavo/data/dat.raw')
    local = os.path.join(own.home, ".local/share/kestavo")
    cases = [
        (own, "an absolute XDG_DATA_HOME with a space",
         {"XDG_DATA_HOME": os.path.join(own.home, OWN_DATA_HOME)},
         os.path.join(own.home, OWN_DATA_HOME, "kestavo")),
        (own, "XDG_DATA_HOME unset", {}, local),
        (own, "XDG_DATA_HOME empty", {"XDG_DATA_HOME": ""}, local),
        # From the home, where the relative path would find the other landscape.
        (own, "XDG_DATA_HOME relative", {"XDG_DATA_HOME": OWN_DATA_HOME}, local),
        (own, "no landscape in XDG_DATA_HOME",
         {"XDG_DATA_HOME": os.path.join(own.home, "nothing")}, DEFAULT_FOLDER),
        (own, "a symbolic link", {"XDG_DATA_HOME": os.path.join(own.home, "linked")},
         DEFAULT_FOLDER),
        (own, "no HOME", {"HOME": None}, DEFAULT_FOLDER),
        (other, "another player", {}, DEFAULT_FOLDER),
    ]
    failures = []
    for player, name, changes, expected in cases:
        folder, said = launch_folder(server, player, changes)
        if folder != expected:
            failures.append(f"{name}: the game ran in {folder}, not {expected}")
        link = name == "a symbolic link"
        if link != ("symbolic link" in said):
            failures.append(f"{name}: the launcher said {said!r}")
    check(not failures, "; ".join(failures))
    print(f"launcher: the right folder in all {len(cases)} cases of XDG_DATA_HOME and HOME")


def download_tiles(player):
    """Two adjacent tiles in the player's home, as they come from a download; their paths
    from the home, west first."""
    folder = os.path.join(player.home, "tiles")
    os.mkdir(folder)
    paths = tiles.write_tiles(folder)
    for path in [folder] + [os.path.join(folder, name) for name in os.listdir(folder)]:
        os.chown(path, player.uid, player.gid)
    return [os.path.relpath(path, player.home) for path in paths]


def check_seamless(landscape):
    """The tiles joined give the same map as one raster of the same data, sample for sample:
    no step at the seam and nothing missing beyond it."""
    with tempfile.TemporaryDirectory(prefix="kestavo-package-") as folder:
        whole = os.path.join(folder, "dat.raw")
        result = subprocess.run([MAP_TOOL, "import", "-i", tiles.write_whole(folder),
                                 "--centre", tiles.CENTRE, "-o", whole],
                                capture_output=True, timeout=300)
        check(result.returncode == 0,
              f"importing one raster failed: {result.stderr.decode(errors='replace')}")
        check(filecmp.cmp(landscape, whole, shallow=False),
              "the two tiles imported differ from one raster of the same data")


def run(server, close_tool, own, other, shots):
    # Root's session has a bus and a notification daemon, as a desktop's has.
    desktop = NotificationSession(server)
    try:
        default = play(server, close_tool, Player(), shots, "default", desktop.env)
        check(desktop.count() == 0, "a start without a problem sent a notification")
        check_problem_notice(server, close_tool, Player(), desktop)
    finally:
        desktop.stop()

    # The one line a player types, with a space in the data home and no folder made yet.
    data_home = os.path.join(own.home, OWN_DATA_HOME)
    west, east = download_tiles(own)
    imported = own.shell(f'kestavo-map import -i {shlex.quote(west)} -i {shlex.quote(east)} '
                         f'--centre {tiles.CENTRE} --parents '
                         '-o "$XDG_DATA_HOME/kestavo/data/dat.raw"',
                         {"XDG_DATA_HOME": data_home})
    landscape = os.path.join(data_home, "kestavo", "data", "dat.raw")
    check(os.stat(landscape).st_uid == own.uid, f"{landscape} does not belong to {own.name}")
    check_seamless(landscape)
    print(f"own landscape: two tiles imported, the same map as one raster of their data; "
          f"{imported.stderr.decode(errors='replace').strip()!r}")
    own_view = play(server, close_tool, own, shots, "own", {"XDG_DATA_HOME": data_home})
    other_view = play(server, close_tool, other, shots, "other player")
    own_difference = skyline_difference(default, own_view)
    other_difference = skyline_difference(default, other_view)
    print(f"skyline against the default landscape's: {own.name} {own_difference:.1f} px, "
          f"{other.name} {other_difference:.1f} px")
    check(own_difference > OTHER_LANDSCAPE,
          f"{own.name} plays the default landscape, not their own")
    check(other_difference < SAME_LANDSCAPE, f"{other.name} does not play the default landscape")
    check_launch_folders(server, own, other)


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    # SIGTERM (the install test's trap, a timeout) unwinds like Ctrl-C: everything is stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    server = None
    try:
        own, other = Player(sys.argv[2]), Player(sys.argv[3])
        server = XServer()
        run(server, sys.argv[1], own, other, sys.argv[4] if len(sys.argv) == 5 else None)
        return 0
    except (Failure, AssertionError) as failure:
        print(f"installed game: {failure}", file=sys.stderr)
        return 1
    finally:
        if server:
            server.stop()


if __name__ == "__main__":
    sys.exit(main())
