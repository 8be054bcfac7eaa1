"""Display numbers on this machine: which are held, by any sign an X server leaves, and how to
take one that nothing holds.

A server shows it holds display N by its lock file (/tmp/.XN-lock), its socket file
(/tmp/.X11-unix/XN), its abstract socket (@/tmp/.X11-unix/XN) or its TCP port (6000 + N), and
need not show all of them: one started with -displayfd writes no lock file, and one started with
-nolisten local has no abstract socket. Xvfb left to pick a number itself (-displayfd) takes the
first one where its own listeners bind, and a socket file always binds (the old file is
removed), so it can take a desktop's display. The harness therefore picks the number, takes its
lock file, and starts the server on it.
"""

import contextlib
import errno
import os
import re
import socket

# Numbers below are left to desktops, ssh's forwarding (10 and up) and weston.
FIRST = 100
LAST = 1000
LOCK_FOLDER = "/tmp"
SOCKET_FOLDER = "/tmp/.X11-unix"
_NAME = re.compile(r"^@?/tmp/\.X11-unix/X(\d+)$")


def lock_path(number):
    return os.path.join(LOCK_FOLDER, f".X{number}-lock")


def socket_path(number):
    return os.path.join(SOCKET_FOLDER, f"X{number}")


def unix_sockets():
    """The X display sockets bound on this machine, from /proc/net/unix: name -> set of socket
    inodes. Abstract names start with "@". A socket whose file was removed is still here."""
    found = {}
    try:
        with open("/proc/net/unix") as table:
            next(table, None)
            for line in table:
                fields = line.split()
                if len(fields) >= 8 and _NAME.match(fields[7]):
                    found.setdefault(fields[7], set()).add(fields[6])
    except OSError:
        pass
    return found


def _binds(family, address):
    """Whether the address is free to bind; a family this machine lacks has nothing bound."""
    try:
        probe = socket.socket(family, socket.SOCK_STREAM)
    except OSError:
        return True
    with probe:
        if family == socket.AF_INET6:
            probe.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        try:
            probe.bind(address)
        except OSError as error:
            return error.errno == errno.EADDRNOTAVAIL
    return True


def held(number, bound=None):
    """Whether anything shows that it holds display `number`: a lock file (live or stale), a
    socket file, a bound socket of either kind, or its TCP port. `bound` is unix_sockets()."""
    return os.path.lexists(lock_path(number)) or listening(number, bound)


def listening(number, bound=None):
    """Whether a server listens on display `number`, by any sign but a lock file."""
    bound = unix_sockets() if bound is None else bound
    path = socket_path(number)
    if os.path.lexists(path):
        return True
    if path in bound or "@" + path in bound:
        return True
    # /proc may be missing; the abstract name, and the port on either family, are tried too.
    if not _binds(socket.AF_UNIX, "\0" + path):
        return True
    port = 6000 + number
    return not (_binds(socket.AF_INET, ("", port)) and _binds(socket.AF_INET6, ("::", port)))


class DisplayLock:
    """The lock file of a display, made as X servers make theirs (the holder's process id in
    ten characters and a line break), so that every server that honours locks leaves the
    display alone. Removed by release() only while it still names the holder it was given."""

    def __init__(self, number):
        self.number = number
        self.path = lock_path(number)
        self.pid = os.getpid()
        fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
        with os.fdopen(fd, "w") as lock:
            lock.write(f"{self.pid:10d}\n")
            # Read-only, as X servers leave theirs; its owner may still replace the holder.
            os.fchmod(lock.fileno(), 0o444)

    def hand_to(self, pid):
        """From now on the lock names `pid`, the server that holds the display."""
        os.chmod(self.path, 0o644, follow_symlinks=False)
        fd = os.open(self.path, os.O_WRONLY | os.O_NOFOLLOW | os.O_TRUNC)
        with os.fdopen(fd, "w") as lock:
            lock.write(f"{pid:10d}\n")
            os.fchmod(lock.fileno(), 0o444)
        self.pid = pid

    def release(self):
        if self.pid is None:
            return
        with contextlib.suppress(OSError):
            with open(self.path) as lock:
                mine = lock.read().strip() == str(self.pid)
            if mine:
                os.unlink(self.path)
        self.pid = None


def lock_free_display(first=FIRST, skip=()):
    """Takes the lock of the first display from `first` on that nothing holds and returns it.
    Callers that then bind the display's sockets hold the start lock (x_server) meanwhile, so
    that the harness's own servers cannot race for it."""
    bound = unix_sockets()
    for number in range(first, LAST):
        if number in skip or held(number, bound):
            continue
        try:
            lock = DisplayLock(number)
        except FileExistsError:
            continue
        # A server that writes no lock file may have bound it since the look above.
        if listening(number):
            lock.release()
            continue
        return lock
    raise RuntimeError(f"no free display number from {first} to {LAST}")


def guard_lowest_free():
    """For a server that takes the lowest display whose lock file it can make and whose
    abstract socket it can bind, and then replaces the socket file there (weston does so for
    Xwayland): locks each display below that shows another sign, so it cannot take one.
    Returns the number it will take and the guards, to release once it has taken it."""
    bound = unix_sockets()
    guards = []
    for number in range(LAST):
        if os.path.lexists(lock_path(number)) or not _binds(socket.AF_UNIX,
                                                             "\0" + socket_path(number)):
            continue
        if not held(number, bound):
            return number, guards
        try:
            guards.append(DisplayLock(number))
        except FileExistsError:
            continue
    for guard in guards:
        guard.release()
    raise RuntimeError(f"no free display number below {LAST}")


def connect(number):
    """A socket connected to local display `number`, found as the X library finds it: the
    abstract socket first, then the socket file."""
    path = socket_path(number)
    last = None
    for address in ("\0" + path, path):
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            client.connect(address)
            return client
        except OSError as error:
            client.close()
            last = error
    raise last
