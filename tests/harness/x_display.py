"""A client connection to an X server through libX11: the screen's pixels read in one request,
the windows mapped on it seen as they are mapped, the cursor shown, and requests to the window
manager as a pager sends them. Fast enough to time a start-up by."""

import ctypes
import ctypes.util

_ALL_PLANES = ctypes.c_ulong(-1).value
_Z_PIXMAP = 2
_LSB_FIRST = 0
_SUBSTRUCTURE_NOTIFY = 1 << 19
_MAP_NOTIFY = 19
_CLIENT_MESSAGE = 33
# The masks a window manager selects on the root (EWMH: "to the root window").
_SUBSTRUCTURE_REDIRECT = 1 << 20


class _Image(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong)]


class _ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent, with 32-bit data."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _CursorImage(ctypes.Structure):
    """The leading fields of libXfixes' XFixesCursorImage."""
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong))]


def _fixes():
    fixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    fixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    return fixes


def _library():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    handle, window = ctypes.c_void_p, ctypes.c_ulong
    for name, result, arguments in [
            ("XOpenDisplay", handle, [ctypes.c_char_p]),
            ("XCloseDisplay", ctypes.c_int, [handle]),
            ("XDefaultScreen", ctypes.c_int, [handle]),
            ("XRootWindow", window, [handle, ctypes.c_int]),
            ("XDisplayWidth", ctypes.c_int, [handle, ctypes.c_int]),
            ("XDisplayHeight", ctypes.c_int, [handle, ctypes.c_int]),
            ("XWhitePixel", ctypes.c_ulong, [handle, ctypes.c_int]),
            ("XSetWindowBackground", ctypes.c_int, [handle, window, ctypes.c_ulong]),
            ("XClearWindow", ctypes.c_int, [handle, window]),
            ("XSelectInput", ctypes.c_int, [handle, window, ctypes.c_long]),
            ("XSync", ctypes.c_int, [handle, ctypes.c_int]),
            ("XPending", ctypes.c_int, [handle]),
            ("XNextEvent", ctypes.c_int, [handle, ctypes.c_void_p]),
            ("XGetImage", ctypes.POINTER(_Image),
             [handle, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
              ctypes.c_ulong, ctypes.c_int]),
            ("XDestroyImage", ctypes.c_int, [ctypes.POINTER(_Image)]),
            ("XInternAtom", ctypes.c_ulong, [handle, ctypes.c_char_p, ctypes.c_int]),
            ("XSendEvent", ctypes.c_int,
             [handle, window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]),
            ("XFree", ctypes.c_int, [ctypes.c_void_p])]:
        function = getattr(x, name)
        function.restype, function.argtypes = result, arguments
    return x


_X = _library()
# Xlib's own handler ends the process on any protocol error; a failed request returns None here.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda _display, _error: 0)
_X.XSetErrorHandler(_ERROR_HANDLER)


class XDisplay:
    def __init__(self, name=None):
        """name as in DISPLAY (None: the DISPLAY of the environment)."""
        self._display = _X.XOpenDisplay(name.encode() if name else None)
        if not self._display:
            raise RuntimeError(f"cannot open the display {name or '(DISPLAY)'}")
        self._screen = _X.XDefaultScreen(self._display)
        self.root = _X.XRootWindow(self._display, self._screen)
        self.width = _X.XDisplayWidth(self._display, self._screen)
        self.height = _X.XDisplayHeight(self._display, self._screen)
        self._event = (ctypes.c_long * 24)()  # the size of Xlib's XEvent union

    def rgb(self, left, top, width, height, window=None):
        """The pixels of that rectangle of the screen, or of the window with that id (its own
        coordinates, wherever it lies), row by row, three bytes (R, G, B) each."""
        drawable = self.root if window is None else window
        image = _X.XGetImage(self._display, drawable, left, top, width, height, _ALL_PLANES,
                             _Z_PIXMAP)
        if not image:
            raise RuntimeError(f"cannot read {width}x{height}+{left}+{top} of the screen")
        try:
            fields = image.contents
            if (fields.bits_per_pixel != 32 or fields.byte_order != _LSB_FIRST
                    or fields.red_mask != 0xff0000):
                raise ValueError("expected a 24-bit screen stored as 32-bit BGRX")
            stride = fields.bytes_per_line
            raw = ctypes.string_at(fields.data, stride * height)
        finally:
            _X.XDestroyImage(image)
        if stride != width * 4:
            raw = b"".join(raw[y * stride:y * stride + width * 4] for y in range(height))
        pixels = bytearray(width * height * 3)
        pixels[0::3], pixels[1::3], pixels[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return bytes(pixels)

    def whiten_background(self):
        """Paints the screen's background white, where no window covers it."""
        _X.XSetWindowBackground(self._display, self.root,
                                _X.XWhitePixel(self._display, self._screen))
        _X.XClearWindow(self._display, self.root)

    def watch_maps(self):
        """From now on, windows mapped on the screen are counted by maps()."""
        _X.XSelectInput(self._display, self.root, _SUBSTRUCTURE_NOTIFY)
        _X.XSync(self._display, True)

    def maps(self):
        """How many windows were mapped since the last call (after watch_maps)."""
        count = 0
        while _X.XPending(self._display) > 0:
            _X.XNextEvent(self._display, self._event)
            count += (self._event[0] & 0xffffffff) == _MAP_NOTIFY
        return count

    def atom(self, name):
        return _X.XInternAtom(self._display, name.encode(), False)

    def ask_window_manager(self, window, message, *data):
        """Sends the window manager a request about window as EWMH has pagers and taskbars send
        it: a client message named message, with up to five numbers (names are made atoms)."""
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.atom(message)
        event.client.format = 32
        for i, value in enumerate(data):
            event.client.data[i] = self.atom(value) if isinstance(value, str) else value
        mask = _SUBSTRUCTURE_REDIRECT | _SUBSTRUCTURE_NOTIFY
        if not _X.XSendEvent(self._display, self.root, False, mask, ctypes.byref(event)):
            raise RuntimeError(f"cannot send {message}")
        _X.XSync(self._display, False)

    def cursor_shown(self):
        """Whether the cursor the server shows now has a pixel that is not transparent: a hidden
        cursor is all clear."""
        # Loaded here: only this call needs the extension's library.
        image = _fixes().XFixesGetCursorImage(self._display)
        if not image:
            raise RuntimeError("cannot read the cursor (XFIXES)")
        try:
            fields = image.contents
            return any(fields.pixels[i] >> 24 for i in range(fields.width * fields.height))
        finally:
            _X.XFree(image)

    def close(self):
        if self._display:
            _X.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
