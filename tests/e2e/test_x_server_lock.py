"""The lock that starts X servers one at a time is the user's own file, never reached through a
link, never emptied, and never one that another user planted; a display counts as held by any
one sign of a server, and is reached as the X library reaches it."""

import contextlib
import errno
import os
import shutil
import socket
import stat
import tempfile
import unittest
from unittest import mock

from harness import x_displays, x_server


class StartLockTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kestavo-lock-")
        os.chmod(self.folder, 0o700)
        self.addCleanup(shutil.rmtree, self.folder)
        self.lock = os.path.join(self.folder, "start.lock")

    def test_a_link_is_never_followed(self):
        victim = os.path.join(self.folder, "victim")
        with open(victim, "wb") as out:
            out.write(b"keep me")
        os.symlink(victim, self.lock)
        with self.assertRaises(OSError) as raised:
            x_server.open_start_lock(self.lock)
        self.assertEqual(raised.exception.errno, errno.ELOOP)
        with open(victim, "rb") as kept:
            self.assertEqual(kept.read(), b"keep me")

    def test_an_existing_lock_is_locked_but_not_emptied(self):
        with open(self.lock, "wb") as out:
            out.write(b"left by an earlier run")
        with x_server.open_start_lock(self.lock):
            pass
        with open(self.lock, "rb") as kept:
            self.assertEqual(kept.read(), b"left by an earlier run")

    def test_a_new_lock_is_the_users_alone(self):
        with x_server.open_start_lock(self.lock):
            pass
        info = os.stat(self.lock)
        self.assertEqual(info.st_uid, os.getuid())
        self.assertEqual(stat.S_IMODE(info.st_mode) & 0o077, 0)

    @unittest.skipUnless(os.geteuid() == 0, "making another user's file needs root")
    def test_another_users_file_is_refused(self):
        with open(self.lock, "wb"):
            pass
        os.chown(self.lock, 65534, 65534)
        with self.assertRaises(RuntimeError):
            x_server.open_start_lock(self.lock)

    def test_the_path_is_per_user(self):
        per_uid = f"/tmp/kestavo-xvfb-start-{os.getuid()}.lock"
        shared = tempfile.mkdtemp(prefix="kestavo-shared-")
        self.addCleanup(os.rmdir, shared)
        os.chmod(shared, 0o1777)
        for runtime, expected in [
                (self.folder, os.path.join(self.folder, x_server.START_LOCK_NAME)),
                (shared, per_uid),
                ("relative/folder", per_uid),
                (os.path.join(self.folder, "missing"), per_uid),
                (None, per_uid)]:
            with self.subTest(runtime=runtime):
                env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
                if runtime is not None:
                    env["XDG_RUNTIME_DIR"] = runtime
                with mock.patch.dict(os.environ, env, clear=True):
                    self.assertEqual(x_server.start_lock_path(), expected)


class DisplaySignsTest(unittest.TestCase):
    def setUp(self):
        # A number nothing held a moment ago: the cases make each sign there themselves.
        taken = x_displays.lock_free_display()
        taken.release()
        self.number = taken.number
        self.path = x_displays.socket_path(self.number)

    def listener(self, signs, family, address):
        listening = signs.enter_context(socket.socket(family, socket.SOCK_STREAM))
        listening.bind(address)
        listening.listen(1)
        if family == socket.AF_UNIX and address[0] != "\0":
            signs.callback(lambda: os.path.exists(address) and os.unlink(address))
        return listening

    def test_each_sign_alone_holds_the_display(self):
        def lock_file(signs):
            signs.callback(x_displays.DisplayLock(self.number).release)

        def socket_file(signs):
            self.listener(signs, socket.AF_UNIX, self.path)

        def socket_whose_file_was_removed(signs):
            socket_file(signs)
            os.unlink(self.path)

        def abstract_socket(signs):
            self.listener(signs, socket.AF_UNIX, "\0" + self.path)

        def tcp_port(signs):
            self.listener(signs, socket.AF_INET, ("127.0.0.1", 6000 + self.number))

        self.assertFalse(x_displays.held(self.number))
        for sign in (lock_file, socket_file, socket_whose_file_was_removed, abstract_socket,
                     tcp_port):
            with self.subTest(sign.__name__):
                with contextlib.ExitStack() as signs:
                    sign(signs)
                    self.assertTrue(x_displays.held(self.number))
                self.assertFalse(x_displays.held(self.number), "once gone")

    def test_a_server_that_binds_as_the_lock_is_taken_keeps_its_display(self):
        # Xvfb -displayfd ignores lock files: one may bind the number between the look for
        # signs and the lock.
        real = x_displays.DisplayLock
        with contextlib.ExitStack() as signs:
            def binding_meanwhile(number):
                lock = real(number)
                if number == self.number:
                    self.listener(signs, socket.AF_UNIX, "\0" + self.path)
                return lock

            with mock.patch.object(x_displays, "DisplayLock", binding_meanwhile):
                taken = x_displays.lock_free_display(first=self.number)
            signs.callback(taken.release)
            self.assertNotEqual(taken.number, self.number)
            self.assertFalse(os.path.lexists(x_displays.lock_path(self.number)))

    def test_the_abstract_socket_is_reached_first(self):
        with contextlib.ExitStack() as signs:
            abstract = self.listener(signs, socket.AF_UNIX, "\0" + self.path)
            file = self.listener(signs, socket.AF_UNIX, self.path)
            for listening in (abstract, file):
                listening.settimeout(5)
            with x_displays.connect(self.number):
                abstract.accept()[0].close()
            abstract.close()
            with x_displays.connect(self.number):
                file.accept()[0].close()

if __name__ == "__main__":
    unittest.main()
