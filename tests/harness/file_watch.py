"""A fault injected from outside the game: a file deleted the moment a reader has closed it."""

import ctypes
import os
import select
import threading

IN_CLOSE_NOWRITE = 0x10
IN_CLOEXEC = 0o2000000

_libc = ctypes.CDLL(None, use_errno=True)


class DeleteOnceRead:
    def __init__(self, path):
        self.path = path
        self.deleted = threading.Event()
        self._fd = _libc.inotify_init1(IN_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1 failed")
        if _libc.inotify_add_watch(self._fd, os.fsencode(path), IN_CLOSE_NOWRITE) < 0:
            os.close(self._fd)
            raise OSError(ctypes.get_errno(), f"cannot watch {path}")
        self._stop_read, self._stop_write = os.pipe()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        # The reader goes on at once; the sooner this thread runs, the surer the race is won.
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
        except (OSError, AttributeError):
            pass
        ready, _, _ = select.select([self._fd, self._stop_read], [], [])
        if self._fd in ready:
            os.unlink(self.path)
            self.deleted.set()

    def wait(self, timeout):
        """Whether the file was read and deleted within timeout seconds."""
        return self.deleted.wait(timeout)

    def cancel(self):
        os.write(self._stop_write, b"x")
        self._thread.join()
        for fd in (self._fd, self._stop_read, self._stop_write):
            os.close(fd)


def delete_once_read(path):
    """Deletes path as soon as any process closes it after reading (IN_CLOSE_NOWRITE)."""
    return DeleteOnceRead(path)
