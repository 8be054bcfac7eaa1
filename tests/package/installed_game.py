"""Plays the installed game as a user starts it from the menu, under a private Xvfb.

Usage: installed_game.py CLOSE_TOOL [SCREENSHOT_FOLDER]

Runs the Exec line of the installed desktop entry with only a desktop session's PATH, HOME
and DISPLAY, from a folder without data/, and checks the window, the fade-in, the heads-up
text and the ground with the installed landscape's relief, then closes the window the way a
window manager does and expects exit status 0 with no complaint about the data. Everything
it starts is stopped on any exit, SIGTERM included.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import x_server  # noqa: E402  (the end-to-end tests' X server launcher)

DESKTOP_ENTRY = "/usr/share/applications/io.github.kestavo.Kestavo.desktop"
# /etc/profile's PATH for users: the menu finds the launcher in /usr/games through it.
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
WIDTH, HEIGHT = 1024, 600


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, timeout, what, interval=1.0):
    # Screenshots cost the game CPU time on a 2-core machine: look about once a second.
    deadline = time.time() + timeout
    while time.time() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(interval)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


class XServer(x_server.XServer):
    """The tests' one X server launcher; X tools retry here, as connections fail now and then."""

    def run(self, command, check=False, timeout=60, attempts=1):
        for _ in range(attempts):
            result = super().run(command, check=False, timeout=timeout)
            if result.returncode == 0:
                break
            time.sleep(0.2)
        if check:
            result.check_returncode()
        return result


def read_ppm(data):
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    check(match, "the screenshot is not an 8-bit PPM")
    return int(match.group(1)), data[match.end():]


class Window:
    def __init__(self, server, window_id, origin, folder):
        self.server = server
        self.id = window_id
        self.origin = origin
        self.folder = folder

    def screenshot(self):
        """The window's RGB rows, as the X server shows them."""
        shot = self.server.run(["import", "-window", "root", "-depth", "8", "ppm:-"], attempts=5)
        check(shot.returncode == 0, f"import failed: {shot.stderr.decode().strip()}")
        width, pixels = read_ppm(shot.stdout)
        x, y = self.origin
        return [pixels[((y + row) * width + x) * 3:((y + row) * width + x + WIDTH) * 3]
                for row in range(HEIGHT)]

    def heads_up_text(self):
        """OCR of the window's top-left corner, where the heads-up lines are, upscaled and
        thresholded for tesseract."""
        rows = self.screenshot()
        raw = os.path.join(self.folder, "ocr.ppm")
        with open(raw, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + b"".join(rows))
        prepared = os.path.join(self.folder, "ocr.png")
        subprocess.run(["convert", raw, "-crop", "420x100+0+0", "+repage", "-colorspace", "gray",
                        "-resize", "400%", "-threshold", "55%", "-bordercolor", "white",
                        "-border", "20", prepared],
                       check=True, capture_output=True, timeout=60)
        result = subprocess.run(["tesseract", prepared, "-", "--psm", "6"],
                                capture_output=True, timeout=60)
        return result.stdout.decode()

    def heads_up(self):
        """The speed and the goal line once both read well, else None."""
        text = self.heads_up_text()
        speed = re.search(r"S\w*ee\w*:?\s*(-?[0-9]+(?:\.[0-9]+)?)", text)
        goal = re.search(r"^.*850.*win.*$", text, re.M)
        if not speed or not goal:
            return None
        return float(speed.group(1)), goal.group(0)


def pixels(rows, x0, y0, x1, y1, step):
    for y in range(y0, y1, step):
        row = rows[y]
        for x in range(x0, x1, step):
            yield row[x * 3], row[x * 3 + 1], row[x * 3 + 2]


def brightness(rows, x0, y0, x1, y1, step=4):
    values = [sum(p) / 3 for p in pixels(rows, x0, y0, x1, y1, step)]
    return sum(values) / len(values)


def wireframe_pixels(rows):
    """Blue line pixels in the lower half, where the ground is drawn."""
    return sum(1 for r, g, b in pixels(rows, 0, 300, WIDTH, HEIGHT, 2) if b > 150 and r < 120)


def skyline_spread(rows):
    """How far the top of the wireframe moves up and down across the window, in pixels.

    A flat ground (no height map) has a straight horizon; the default landscape's hills make
    the skyline wander by tens of pixels."""
    tops = []
    for x in range(0, WIDTH, 8):
        for y in range(120, HEIGHT):
            r, _, b = rows[y][x * 3], rows[y][x * 3 + 1], rows[y][x * 3 + 2]
            if b - r > 60:
                tops.append(y)
                break
    if len(tops) < 10:
        return 0
    tops.sort()
    return tops[len(tops) * 9 // 10] - tops[len(tops) // 10]


def launcher_command():
    with open(DESKTOP_ENTRY) as entry:
        match = re.search(r"^Exec=(.*)$", entry.read(), re.M)
    check(match, f"{DESKTOP_ENTRY} has no Exec line")
    command = shlex.split(match.group(1))
    resolved = shutil.which(command[0], path=USER_PATH)
    check(resolved == "/usr/games/kestavo", f"Exec={command[0]} resolves to {resolved}")
    return command


def find_window(server, game):
    if game.poll() is not None:
        raise Failure(f"the game exited early with {game.returncode}")
    found = server.run(["xdotool", "search", "--name", "^Kestavo$"])
    ids = found.stdout.split()
    if not ids:
        return None
    info = server.run(["xwininfo", "-id", ids[0].decode()]).stdout.decode()
    if "IsViewable" not in info:
        return None
    return ids[0].decode(), info


def play(server, close_tool, folder, shots):
    command = launcher_command()
    env = {"PATH": USER_PATH, "HOME": os.environ.get("HOME", "/root"), "DISPLAY": server.display}
    stderr_path = os.path.join(folder, "stderr.txt")
    stdout_path = os.path.join(folder, "stdout.txt")
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        game = subprocess.Popen(command, cwd=folder, env=env, stdout=out, stderr=err)
    try:
        window_id, info = wait_for(lambda: find_window(server, game), 60, "the window", 0.1)
        check("Width: 1024" in info and "Height: 600" in info, f"window size: {info}")
        origin = (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
                  int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))
        window = Window(server, window_id, origin, folder)

        # The opening fade starts black and clears to the white sky.
        first = brightness(window.screenshot(), 0, 0, WIDTH, HEIGHT, 8)
        check(first < 60, f"the first frame should be dark (fade-in), brightness {first:.0f}")
        wait_for(lambda: brightness(window.screenshot(), 600, 10, 1000, 100) > 250, 120,
                 "the fade-in to clear")

        # Heads-up text, read back: the font was found in the installed data.
        speed, goal = wait_for(window.heads_up, 30, "the speed and goal lines to read well")

        # The ground, with the relief of the installed height map.
        rows = window.screenshot()
        lines = wireframe_pixels(rows)
        check(lines > 2000, f"the ground should be drawn: {lines} wireframe pixels")
        spread = skyline_spread(rows)
        check(spread > 20, f"the ground looks flat: the skyline spreads over {spread} pixels")
        if shots:
            with open(os.path.join(shots, "installed-game.ppm"), "wb") as out:
                out.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + b"".join(rows))

        # A window manager's close button: fade out, exit 0.
        closed = server.run([close_tool, window_id], attempts=5)
        check(closed.returncode == 0, f"close request failed: {closed.stderr.decode()}")
        status = game.wait(180)
        with open(stderr_path) as err:
            messages = err.read()
        check(status == 0, f"exit status {status}; stderr: {messages}")
        for name in ("fon.ttf", "dat.raw", "file system"):
            check(name not in messages, f"the game complained about {name}: {messages}")
        with open(stdout_path) as out:
            check(out.read() == "", "the game wrote to standard output")
        print(f"installed game: speed {speed}, {goal!r}, {lines} wireframe pixels, skyline "
              f"spread {spread} px, closed with exit 0")
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    # SIGTERM (the install test's trap, a timeout) unwinds like Ctrl-C: everything is stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    folder = tempfile.mkdtemp(prefix="kestavo-package-")
    server = None
    try:
        server = XServer()
        play(server, sys.argv[1], folder, sys.argv[2] if len(sys.argv) == 3 else None)
        return 0
    except Failure as failure:
        print(f"installed game: {failure}", file=sys.stderr)
        return 1
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
