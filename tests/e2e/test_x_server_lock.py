"""The lock that starts X servers one at a time is the user's own file, never reached through a
link, never emptied, and never one that another user planted."""

import errno
import os
import shutil
import stat
import tempfile
import unittest
from unittest import mock

from harness import x_server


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


if __name__ == "__main__":
    unittest.main()
