"""Times a program's start-up from the outside, with nothing loaded into it: starts the command,
watches the middle of the screen (where a centred window shows its middle) and reports when the
command's window was mapped and when its first frame, which is black for the game and its
floor, reached the screen.

Usage: startup_watch.py [--memory-after SECONDS] COMMAND [ARGUMENT...]
  prints   window_s, first_frame_s (from the start of the command) and cpu_s (its CPU time
           when the frame was seen), then ends the command
  --memory-after SECONDS   prints only vmhwm_mib, the command's peak resident memory that many
           seconds after its first frame
"""

import os
import subprocess
import sys
import time

from .game_process import process_status_mib
from .x_display import XDisplay

SAMPLE_SIDE = 64
GIVE_UP_SECONDS = 120


def middle_is_black(display):
    side = SAMPLE_SIDE
    return not any(display.rgb((display.width - side) // 2, (display.height - side) // 2,
                               side, side))


def cpu_seconds(pid):
    """User plus system time, fields 14 and 15 of /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as stat:
        # The command name (field 2) may hold spaces; count the fields after its parenthesis.
        fields = stat.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class StartupFailed(Exception):
    pass


def first_frame(display, child, start):
    """Seconds from start to the first window's mapping (-1 if none was seen) and to the first
    black frame in the middle of the screen."""
    mapped = -1.0
    while True:
        if mapped < 0 and display.maps():
            mapped = time.monotonic() - start
        if middle_is_black(display):
            return mapped, time.monotonic() - start
        if child.poll() is not None:
            raise StartupFailed(f"{child.args[0]} ended before showing a frame")
        if time.monotonic() - start > GIVE_UP_SECONDS:
            raise StartupFailed(f"no frame from {child.args[0]}")
        time.sleep(0.002)


def main(argv):
    arguments = argv[1:]
    memory_after = None
    if len(arguments) > 2 and arguments[0] == "--memory-after":
        memory_after = float(arguments[1])
        arguments = arguments[2:]
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with XDisplay() as display:
        # White where no window is yet, so an undrawn area is never taken for the frame.
        display.whiten_background()
        display.watch_maps()
        if middle_is_black(display):
            print("startup_watch: the middle of the screen is black already", file=sys.stderr)
            return 1
        start = time.monotonic()
        child = subprocess.Popen(arguments)
        try:
            mapped, shown = first_frame(display, child, start)
            if memory_after is None:
                print(f"window_s {mapped:.4f}\nfirst_frame_s {shown:.4f}\n"
                      f"cpu_s {cpu_seconds(child.pid):.3f}")
                return 0
            time.sleep(memory_after)
            peak = process_status_mib(child.pid, "VmHWM")
            if peak is None or child.poll() is not None:
                raise StartupFailed(f"{arguments[0]} ended before its memory was read")
            print(f"vmhwm_mib {peak:.1f}")
            return 0
        except StartupFailed as failure:
            print(f"startup_watch: {failure}", file=sys.stderr)
            return 1
        finally:
            child.kill()
            child.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
