"""Where the game writes its text, read from the game's own layout (src/app/HeadsUpLayout.h)."""

import math
import os
import re

LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "app",
                      "HeadsUpLayout.h")

_ENTRY = r'\{\s*(nullptr|"[^"]*")\s*,\s*(\d+)\s*,\s*([\d.]+)f\s*,\s*([\d.]+)f\s*\}'


class Line:
    def __init__(self, text, size, x, y):
        self.text = text  # None for the speed line
        self.size = size
        self.x = x
        self.y = y

    def box(self, characters=None):
        """(left, top, right, bottom) around the line's glyphs, with a margin for OCR."""
        characters = characters or len(self.text)
        # Glyphs hang from y down to about 1.3 character sizes; a character is at most ~0.7 wide.
        return (max(0, math.floor(self.x) - 4), max(0, math.floor(self.y) - 2),
                math.ceil(self.x + 0.7 * self.size * characters) + 4,
                math.ceil(self.y + 1.4 * self.size))


def _parse(source):
    table = re.search(r"headsUpLines\[\]\s*=\s*\{(.*?)\};", source, re.S)
    closing = re.search(r"closingLine\s*=\s*" + _ENTRY, source)
    if not table or not closing:
        raise ValueError(f"cannot find the text layout in {LAYOUT}")

    def line(match):
        text = None if match.group(1) == "nullptr" else match.group(1)[1:-1]
        return Line(text, int(match.group(2)), float(match.group(3)), float(match.group(4)))

    return [line(m) for m in re.finditer(_ENTRY, table.group(1))], line(closing)


with open(LAYOUT) as _layout:
    LINES, _CLOSING_FROM_CORNER = _parse(_layout.read())
SPEED, GOAL = LINES[0], LINES[1]
# Room for "Speed: " and a number such as -123.456e+07.
SPEED_CHARACTERS = 20


def speed_box():
    return SPEED.box(SPEED_CHARACTERS)


def text_area():
    """The rectangle holding every heads-up line, and nothing else of the text."""
    boxes = [SPEED.box(SPEED_CHARACTERS)] + [line.box() for line in LINES[1:]]
    return (min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes))


def closing_box(width, height):
    """The closing line's rectangle in a window of that size: from its corner to the edges."""
    line = _CLOSING_FROM_CORNER
    return (width - int(line.x), height - int(line.y), width, height)
