"""Counting the frames a window shows, through the X server's DAMAGE extension.

Spoken over the server's socket directly: the extension's client library is not among the
game's dependencies, and the few requests needed are short.
"""

import struct

from . import x_displays

_QUERY_EXTENSION = 98
_DAMAGE_QUERY_VERSION, _DAMAGE_CREATE, _DAMAGE_SUBTRACT = 0, 1, 3
_REPORT_NON_EMPTY = 3
_ERROR, _REPLY, _GENERIC_EVENT = 0, 1, 35


class FrameWatch:
    def __init__(self, display, window):
        """display as in DISPLAY (":N", a local server); window an X window id."""
        number = display.partition(":")[2].partition(".")[0]
        self._socket = x_displays.connect(int(number))
        try:
            self._start(int(window))
        except BaseException:
            self._socket.close()
            raise
        self._buffer = b""
        self._frames = 0

    def _start(self, window):
        # Little-endian, protocol 11.0, no authorisation: the tests' servers take local clients.
        self._socket.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        status, _, _, _, words = struct.unpack("<BBHHH", self._read(8))
        setup = self._read(words * 4)
        if status != 1:
            raise RuntimeError(f"the X server refused the connection: {setup!r}")
        id_base = struct.unpack_from("<I", setup, 4)[0]
        name = b"DAMAGE"
        padded = name + bytes(-len(name) % 4)
        self._socket.sendall(struct.pack("<BxHHxx", _QUERY_EXTENSION, 2 + len(padded) // 4,
                                         len(name)) + padded)
        present, self._opcode, self._event = self._reply()[8:11]
        if not present:
            raise RuntimeError("the X server has no DAMAGE extension")
        self._request(_DAMAGE_QUERY_VERSION, struct.pack("<II", 1, 1))
        self._reply()
        self._damage = id_base | 1
        self._request(_DAMAGE_CREATE, struct.pack("<IIBxxx", self._damage, window,
                                                  _REPORT_NON_EMPTY))
        self._socket.setblocking(False)

    def _request(self, minor, body):
        self._socket.sendall(struct.pack("<BBH", self._opcode, minor, 1 + len(body) // 4) + body)

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self._socket.recv(size - len(data))
            if not chunk:
                raise RuntimeError("the X server closed the connection")
            data += chunk
        return data

    def _reply(self):
        message = self._read(32)
        if message[0] == _ERROR:
            raise RuntimeError(f"X error {message[1]} setting up the frame watch")
        return message + self._read(4 * struct.unpack_from("<I", message, 4)[0])

    def frames(self):
        """How many frames the window showed since the last call."""
        while True:
            try:
                chunk = self._socket.recv(65536)
            except BlockingIOError:
                break
            if not chunk:
                raise RuntimeError("the X server closed the connection")
            self._buffer += chunk
        while len(self._buffer) >= 32:
            kind = self._buffer[0] & 0x7F
            size = 32
            if kind in (_REPLY, _GENERIC_EVENT):
                size += 4 * struct.unpack_from("<I", self._buffer, 4)[0]
            if len(self._buffer) < size:
                break
            if kind == _ERROR:
                raise RuntimeError(f"X error {self._buffer[1]} while watching frames")
            if kind == self._event:
                self._frames += 1
                # Reported again only once cleared, so a frame counts once however it is drawn.
                self._request(_DAMAGE_SUBTRACT, struct.pack("<III", self._damage, 0, 0))
            self._buffer = self._buffer[size:]
        count, self._frames = self._frames, 0
        return count

    def close(self):
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
