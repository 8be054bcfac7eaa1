"""Runs the real game binary under a private Xvfb and looks at what it shows."""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

GAME = os.environ.get("KESTAVO_BIN", "")
CLOSE_TOOL = os.environ.get("KESTAVO_CLOSE", "")
MAP_TOOL = os.environ.get("KESTAVO_MAP", "")
X_RETRY = os.environ.get("KESTAVO_X_RETRY", "")
VANISH = os.environ.get("KESTAVO_VANISH", "")
FONT = os.environ.get("KESTAVO_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

WIDTH, HEIGHT = 1024, 600


class XServer:
    """A private Xvfb with a 1280x1024 screen, stopped by its process id."""

    def __init__(self):
        # Xvfb picks a free display number itself and reports it on a pipe, so parallel
        # tests never race for the same number.
        # Servers starting at the same moment can still race for a number; start one at a time.
        with open("/tmp/kestavo-xvfb-start.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self._start()

    def _start(self):
        read_end, write_end = os.pipe()
        # -noreset: like a desktop's server, it outlives its clients. Otherwise Xvfb resets
        # whenever the last client leaves and the next connection waits ~90 ms for that.
        log = open(os.environ.get("KESTAVO_XVFB_LOG", os.devnull), "ab")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL,
            stderr=log,
            pass_fds=(write_end,),
        )
        os.close(write_end)
        log.close()
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        # Every X client retries a failed open: connections to Xvfb fail now and then here.
        if X_RETRY:
            self.env["LD_PRELOAD"] = X_RETRY
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.run(["xdpyinfo"], check=False).returncode == 0:
                return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError(f"Xvfb on {self.display} does not answer")

    def run(self, command, check=True, **kwargs):
        return subprocess.run(
            command, env=self.env, capture_output=True, check=check, timeout=60, **kwargs
        )

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Image:
    """RGB pixels of a screenshot (P6 PPM)."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        self.width, self.height = int(match.group(1)), int(match.group(2))
        if int(match.group(3)) != 255:
            raise ValueError("expected an 8-bit screenshot")
        self.pixels = ppm[match.end():]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, x0, y0, x1, y1, step=1):
        for y in range(y0, y1, step):
            for x in range(x0, x1, step):
                yield self.pixel(x, y)


def brightness(pixels):
    total = count = 0
    for r, g, b in pixels:
        total += r + g + b
        count += 3
    return total / count if count else 0.0


class Game:
    """The game binary in a working folder of its own, whose data/ the test fills."""

    def __init__(self, server, data=None, font=True, cwd=None, binary=None, user=None,
                 env=None):
        self.server = server
        # Extra environment for the game; an LD_PRELOAD here goes before the server's.
        self.extra_env = env or {}
        # A numeric user id to run as, without HOME (needs root to start it).
        self.user = user
        self.folder = tempfile.mkdtemp(prefix="kestavo-e2e-")
        self.data_dir = os.path.join(self.folder, "data")
        os.makedirs(self.data_dir)
        if font:
            shutil.copy(FONT, os.path.join(self.data_dir, "fon.ttf"))
        for name, contents in (data or {}).items():
            path = os.path.join(self.data_dir, name)
            if contents is None:
                continue
            if isinstance(contents, str) and contents == "<folder>":
                os.makedirs(path)
            else:
                with open(path, "wb") as out:
                    out.write(contents)
        self.stdout_path = os.path.join(self.folder, "stdout.txt")
        self.stderr_path = os.path.join(self.folder, "stderr.txt")
        self.binary = binary or GAME
        self.cwd = cwd or self.folder
        self.window = None
        self.origin = (0, 0)
        self.process = None

    def start(self):
        if self.user is None:
            env, as_user = self._env(), {}
        else:
            env = self._stranger_env()
            as_user = {"user": self.user, "group": self.user, "extra_groups": []}
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(
                [self.binary], cwd=self.cwd, env=env, stdout=out, stderr=err, **as_user
            )
        self.window = self.wait_for(self._find_window, 30, "the game window", interval=0.1)
        return self

    def _env(self):
        env = dict(self.server.env, **self.extra_env)
        preloads = [self.extra_env.get("LD_PRELOAD"), self.server.env.get("LD_PRELOAD")]
        env["LD_PRELOAD"] = ":".join(p for p in preloads if p)
        return env

    def _stranger_env(self):
        """Makes the game, its preloads and its data readable to self.user; returns its env."""
        env = {k: v for k, v in self._env().items() if k != "HOME"}
        self.binary = shutil.copy(self.binary, os.path.join(self.folder, "kestavo"))
        if env.get("LD_PRELOAD"):
            env["LD_PRELOAD"] = ":".join(
                shutil.copy(lib, self.folder) for lib in env["LD_PRELOAD"].split(":") if lib)
        for folder, _, files in os.walk(self.folder):
            os.chmod(folder, 0o755)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o755)
        return env

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the game exited early with {self.process.returncode}: "
                                 f"{self.stderr()}")
        found = self.server.run(["xdotool", "search", "--name", "^Kestavo$"], check=False)
        ids = found.stdout.split()
        if not ids:
            return None
        window = ids[0].decode()
        info = self.server.run(["xwininfo", "-id", window], check=False).stdout.decode()
        if "IsViewable" not in info:
            return None
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        self.origin = (x, y)
        return window

    def info(self):
        return self.server.run(["xwininfo", "-id", self.window]).stdout.decode()

    def wait_for(self, condition, timeout, what, interval=1.0):
        # Screenshots cost the game CPU time on a 2-core machine: look about once a second.
        deadline = time.time() + timeout
        while time.time() < deadline:
            result = condition()
            if result:
                return result
            time.sleep(interval)
        raise AssertionError(f"timed out after {timeout} s waiting for {what}")

    def screenshot(self, save_as=None):
        """The window's pixels, as the X server shows them."""
        ppm = self.server.run(["import", "-window", "root", "-depth", "8", "ppm:-"]).stdout
        x, y = self.origin
        full = Image(ppm)
        crop = bytearray()
        for row in range(y, y + HEIGHT):
            start = (row * full.width + x) * 3
            crop += full.pixels[start:start + WIDTH * 3]
        image = Image(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + bytes(crop))
        if save_as:
            with open(save_as, "wb") as out:
                out.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + bytes(crop))
        return image

    def read_text(self, x, y, width, height):
        """OCR of one line of the window, upscaled and thresholded for tesseract."""
        raw = os.path.join(self.folder, "ocr.ppm")
        self.screenshot(save_as=raw)
        prepared = os.path.join(self.folder, "ocr.png")
        subprocess.run(
            ["convert", raw, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-colorspace",
             "gray", "-resize", "400%", "-threshold", "55%", "-bordercolor", "white",
             "-border", "20", prepared],
            check=True, capture_output=True, timeout=60)
        result = subprocess.run(["tesseract", prepared, "-", "--psm", "7"],
                                capture_output=True, timeout=60)
        return result.stdout.decode().strip()

    def speed(self):
        """The number on the heads-up speed line, or None when it cannot be read."""
        text = self.read_text(6, 2, 330, 34)
        match = re.search(r"S\w*ee\w*:?\s*(-?[0-9][0-9.]*(?:e[-+]?\d+)?)", text)
        if not match:
            return None
        try:
            return float(match.group(1))
        except ValueError:
            return None

    def wait_for_speed(self, predicate, timeout, what):
        def check():
            value = self.speed()
            return value is not None and predicate(value)
        self.wait_for(check, timeout, what)

    # Input goes through XTEST, so the server's key and button state changes as with a real
    # keyboard: the game reads that state, not only the events.
    def focus(self):
        x, y = self.origin
        self.server.run(["xdotool", "mousemove", str(x + WIDTH // 2), str(y + HEIGHT // 2)])

    def key_down(self, *keys):
        self.focus()
        self.server.run(["xdotool", "keydown", *keys])

    def key_up(self, *keys):
        self.server.run(["xdotool", "keyup", *keys], check=False)

    def hold(self, keys, seconds):
        self.key_down(*keys)
        time.sleep(seconds)
        self.key_up(*keys)

    def wait_until_playing(self, timeout=120):
        """Waits for the opening fade to clear: the sky above the landscape turns white."""
        self.wait_for(lambda: brightness(self.screenshot().region(600, 10, 1000, 100, 4)) > 250,
                      timeout, "the fade-in to clear")

    def wait_until_drawn(self, timeout=180):
        """Waits for the opening fade's black cover to go, whatever the scene shows."""
        self.wait_for(lambda: brightness(self.screenshot().region(0, 0, 1024, 600, 8)) > 80,
                      timeout, "the fade-in to clear")

    def closing_screen_shown(self):
        """Black with white text near the bottom right: the closing line."""
        if self.process.poll() is not None:
            return False
        shot = self.screenshot()
        white = sum(1 for p in shot.region(524, 536, 1024, 600, 2) if min(p) > 200)
        rest = brightness(shot.region(0, 0, 1024, 500, 8))
        return white > 50 and rest < 5

    def request_close(self):
        self.server.run([CLOSE_TOOL, self.window])

    def wait_exit(self, timeout):
        return self.process.wait(timeout)

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def heights(side, height_at):
    """A height file of side x side little-endian floats."""
    import struct
    values = [height_at(c, r) for r in range(side) for c in range(side)]
    return struct.pack(f"<{len(values)}f", *values)


class GameTestCase(unittest.TestCase):
    """Each test gets its own X server; games it starts are stopped at the end."""

    def setUp(self):
        if not GAME or not CLOSE_TOOL:
            self.fail("KESTAVO_BIN and KESTAVO_CLOSE must name the built binaries")
        self.server = XServer()
        self.addCleanup(self.server.stop)

    def game(self, **kwargs):
        game = Game(self.server, **kwargs)
        self.addCleanup(game.stop)
        return game.start()

    def close_politely(self, game, timeout=180):
        """A window-manager close request: the game fades out and exits with status 0."""
        game.request_close()
        status = game.wait_exit(timeout)
        self.assertEqual(status, 0, game.stderr())
