"""The harness that drives the real binary: a private X server, the game as a process, its
window on screen, and input, as a player has them.

Everything that runs the game or the bench's floors under X uses it: the end-to-end tests
(tests/e2e), the package test (tests/package), the demo (scripts/demo.py), the bench
(bench/run.py) and tests/with-xvfb.sh. Callers find it with tests/ on PYTHONPATH, set by
whatever starts them (CTest, with-xvfb.sh, play.sh, install-test.sh; by hand for the bench).

  x_server       the one way to run a command under a private Xvfb (also a command:
                 python3 -m harness.x_server [--reset] COMMAND ...)
  x_displays     which display numbers are held, by any sign, and a free one locked
  x_input        the one way to send input: keys, the mouse and whole xdotool scripts
  game_process   the binary as a process, run as a user runs it
  game           the game on screen (Game), and a unittest base class for tests of it
  screen         screenshots, colours and OCR, over x_display (pixels read through Xlib)
  frame_watch    frames counted through the DAMAGE extension
  heads_up       where the game writes its text
  maps           height files for tests
  file_watch     a file deleted the moment a reader has closed it
  startup_watch  start-up timed from outside (python3 -m harness.startup_watch COMMAND ...)
  frame_rate     frames timed from outside (python3 -m harness.frame_rate COMMAND ...)

Standard library only.
"""
