"""Times a program's frames from the outside, as a player sees them: starts the command on the
X server in DISPLAY, finds its window, lets it settle, then counts the frames the window shows
(X DAMAGE) and the CPU time the command uses over a span of seconds.

Usage: frame_rate.py [--settle SECONDS] [--span SECONDS] COMMAND [ARGUMENT...]
  prints   frame_ms (wall time per frame shown), cpu_ms (CPU time of all its threads per
           frame) and frames (how many were counted), then ends the command
  --settle SECONDS   wait this long after the window shows before counting (default 5)
  --span SECONDS     count for this long (default 5)
"""

import os
import subprocess
import sys
import time

from .frame_watch import FrameWatch
from .startup_watch import cpu_seconds
from .x_input import windows_of

GIVE_UP_SECONDS = 120
POLL_SECONDS = 0.005


def viewable_window(pid):
    """The id of a viewable window of process pid, or None."""
    for window in windows_of(pid, "."):
        info = subprocess.run(["xwininfo", "-id", window], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout
        if "IsViewable" in info:
            return window
    return None


def count_frames(watch, child, seconds):
    """Frames shown within the next seconds. DAMAGE reports a window once until told it was
    seen, so the watch is read every few milliseconds."""
    shown = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if child.poll() is not None:
            raise RuntimeError(f"{child.args[0]} ended while its frames were counted")
        shown += watch.frames()
        time.sleep(POLL_SECONDS)
    return shown + watch.frames()


def main(argv):
    arguments = argv[1:]
    timing = {"--settle": 5.0, "--span": 5.0}
    while len(arguments) > 2 and arguments[0] in timing:
        timing[arguments[0]] = float(arguments[1])
        arguments = arguments[2:]
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    child = subprocess.Popen(arguments, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + GIVE_UP_SECONDS
        window = None
        while window is None:
            if child.poll() is not None or time.monotonic() > deadline:
                print(f"frame_rate: {arguments[0]} showed no window", file=sys.stderr)
                return 1
            window = viewable_window(child.pid)
            time.sleep(0.05)
        with FrameWatch(os.environ["DISPLAY"], window) as watch:
            count_frames(watch, child, timing["--settle"])
            start, cpu = time.monotonic(), cpu_seconds(child.pid)
            shown = count_frames(watch, child, timing["--span"])
            wall, cpu = time.monotonic() - start, cpu_seconds(child.pid) - cpu
        if shown == 0:
            print(f"frame_rate: {arguments[0]} showed no frame in {wall:.1f} s", file=sys.stderr)
            return 1
        print(f"frame_ms {wall * 1e3 / shown:.2f}\ncpu_ms {cpu * 1e3 / shown:.2f}\n"
              f"frames {shown}")
        return 0
    except RuntimeError as failure:
        print(f"frame_rate: {failure}", file=sys.stderr)
        return 1
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
