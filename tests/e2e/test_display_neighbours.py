"""The suite's tests that start X servers, run side by side as CTest runs them, beside servers
they did not start: a desktop's, and servers that show their display by one sign alone. Each of
those keeps its sockets as they were, and no client of the tests connects to it."""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

from harness import x_displays, x_server

HERE = os.path.dirname(os.path.abspath(__file__))
# Each starts servers of its own: through XServer, weston's Xwayland, a fake server's abstract
# socket, a locked empty display, and tests/with-xvfb.sh.
NEIGHBOURS = [
    [sys.executable, "-m", "unittest", "test_displays.TransportTest"],
    [sys.executable, "-m", "unittest", "test_displays.XwaylandTest"],
    [sys.executable, "-m", "unittest", "test_displays.OpenGlTest"],
    [sys.executable, "-m", "unittest", "test_startup.FakeServerTest"],
    *[[os.path.join(HERE, "..", "with-xvfb.sh"), "xdpyinfo"] for _ in range(3)],
]
CONNECTED = re.compile(r"client \d+ (?:connected|rejected)")
CLIENT_PID = re.compile(r"client \d+ (?:connected|rejected).*? pid=(\d+)")


class Neighbour:
    """An Xvfb that the harness did not start, on the display of `lock` (held while it
    starts), listening as `arguments` say; with keep_lock=False it then drops the lock file, as
    one started with -displayfd has none. Like a desktop's server it outlives its clients
    (-noreset), and it logs every one that connects."""

    def __init__(self, test, lock, arguments, keep_lock):
        self.number = number = lock.number
        self.log = tempfile.NamedTemporaryFile(prefix="kestavo-neighbour-", suffix=".log")
        test.addCleanup(self.log.close)
        read_end, write_end = os.pipe()
        self.lock = lock
        test.addCleanup(self.stop)
        self.process = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_end), "-nolisten", "tcp",
             "-noreset", "-audit", "4", *arguments], stdout=subprocess.DEVNULL, stderr=self.log,
            pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            test.assertEqual(pipe.readline().strip(), str(number), f"Xvfb on :{number}")
        # Locked only while it starts, when it writes none of its own: until it listens,
        # nothing else shows that the number is taken, and Xvfb's -displayfd ignores locks.
        if keep_lock:
            self.lock.hand_to(self.process.pid)
        else:
            self.lock.release()
            self.lock = None

    def sockets(self):
        """Its names in the machine's socket table, with their inodes, and its socket file's
        inode (None without one)."""
        path = x_displays.socket_path(self.number)
        table = x_displays.unix_sockets()
        names = {name: table[name] for name in (path, "@" + path) if name in table}
        try:
            inode = os.stat(path).st_ino
        except FileNotFoundError:
            inode = None
        return names, inode

    def said(self):
        with open(self.log.name) as text:
            return text.read()

    def clients(self):
        return CONNECTED.findall(self.said())

    def client_processes(self):
        """The process ids of the clients its log names."""
        return CLIENT_PID.findall(self.said())

    def stop(self):
        if getattr(self, "process", None) and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        if self.lock:
            self.lock.release()


def accepts(address):
    """Whether an X server at this socket address accepts a client without authorization."""
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.settimeout(10)
    with client:
        client.connect(address)
        client.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        return client.recv(8)[:1] == b"\x01"


def described(pid, parent=True):
    """A process by id, command line and folder, and its parent's, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as text:
            command = text.read().replace(b"\0", b" ").decode(errors="replace").strip()
        with open(f"/proc/{pid}/stat") as text:
            parent_pid = text.read().rpartition(")")[2].split()[1]
        said = f"process {pid} ({command}, in {os.readlink(f'/proc/{pid}/cwd')})"
    except OSError:
        return None
    return f"{said}, child of {described(parent_pid, False)}" if parent else said


class ClientWatch:
    """Names each client of the neighbours while it is still there: a client that connects and
    leaves is gone by the time the test looks."""

    def __init__(self, neighbours):
        self.neighbours = neighbours
        self.seen = {}
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.done.wait(0.005):
            for server in self.neighbours:
                for pid in server.client_processes():
                    if pid not in self.seen:
                        self.seen[pid] = described(pid) or f"process {pid}, gone"

    def stop(self):
        self.done.set()
        self.thread.join()

    def named(self, server):
        return ", ".join(self.seen.get(pid, f"process {pid}") for pid in server.client_processes())


def holders(inodes):
    """The processes that have these sockets (inodes of the socket table) open, by id, command
    line and folder: on a shared machine, whatever took a neighbour's file may be no test of
    this run's."""
    wanted = {f"socket:[{inode}]" for inode in inodes}
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") in wanted for fd in fds):
                found.append(described(pid) or f"process {pid}, gone")
        except OSError:
            continue
    return ", ".join(found) or "a process that has gone"


class NeighboursTest(unittest.TestCase):
    def test_servers_the_tests_did_not_start_are_left_as_they_were(self):
        with x_server.starting_alone():
            # The desktop where a desktop's would be: the lowest number free.
            neighbours = {"desktop": self.neighbour(0, [], True)}
            # Where weston would take a display by lock file and abstract socket alone.
            neighbours["socket file only, below"] = self.neighbour(0, ["-nolisten", "local"],
                                                                   False)
            # Where the harness would take one if it missed the sign.
            neighbours["abstract socket only"] = self.neighbour(
                x_displays.FIRST, ["-nolisten", "unix"], False)
            neighbours["socket file only"] = self.neighbour(
                x_displays.FIRST, ["-nolisten", "local"], False)
        before = {name: server.sockets() for name, server in neighbours.items()}
        for name, server in neighbours.items():
            self.assertEqual(len(before[name][0]), 1 if "only" in name else 2, name)
        env = dict(os.environ, PYTHONPATH=os.path.join(HERE, ".."))
        tests = [subprocess.Popen(command, cwd=HERE, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                 for command in NEIGHBOURS]
        watch = ClientWatch(neighbours.values())
        try:
            said = [test.communicate(timeout=400)[0].decode(errors="replace") for test in tests]
        finally:
            watch.stop()
        for name, server in neighbours.items():
            with self.subTest(name):
                names, inode = server.sockets()
                # Its own sockets still bound under its names (in a chroot, a server outside
                # may bind the same path names in the other /tmp), its socket file the same.
                for address, inodes in before[name][0].items():
                    self.assertLessEqual(inodes, names.get(address, set()), address)
                path = x_displays.socket_path(server.number)
                others = names.get(path, set()) - before[name][0].get(path, set())
                self.assertEqual(inode, before[name][1],
                                 f"its socket file was replaced, by {holders(others)}")
                self.assertEqual(server.clients(), [], watch.named(server))
                self.assertIsNone(server.process.poll())
                for address in before[name][0]:
                    self.assertTrue(accepts(address.replace("@", "\0", 1)),
                                    f"{address}: {server.said()[-1000:]}")
                self.assertEqual(len(server.clients()), len(before[name][0]))
        for command, test, output in zip(NEIGHBOURS, tests, said):
            self.assertEqual(test.returncode, 0, f"{command[-1]}: {output[-2000:]}")

    def neighbour(self, first, arguments, lock):
        """A neighbour on the first display from `first` that shows no sign at all, found
        here rather than by the harness that the test checks."""
        table = x_displays.unix_sockets()
        for number in range(first, x_displays.LAST):
            path = x_displays.socket_path(number)
            if (os.path.lexists(x_displays.lock_path(number)) or os.path.lexists(path)
                    or path in table or "@" + path in table):
                continue
            try:
                taken = x_displays.DisplayLock(number)
            except FileExistsError:
                continue
            return Neighbour(self, taken, arguments, lock)
        self.fail(f"no display free from {first}")

if __name__ == "__main__":
    unittest.main()
