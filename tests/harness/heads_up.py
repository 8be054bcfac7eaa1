"""Where the game writes its text: the texts, character sizes and places the game states for its
heads-up lines and its closing line, written here once and not read from the game's source, so
that a wrong number there fails the tests instead of moving them along."""

import math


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


# The heads-up lines of a game frame, in drawing order: black, regular style, top-left corners in
# window pixels.
LINES = [
    Line(None, 25, 10, 6),
    Line("You must reach 850 km/h to win!", 12, 10, 40),
    Line("- Press LShift to travel faster", 10, 10, 58),
    Line("- Press R to respawn", 10, 10, 74),
]
SPEED, GOAL = LINES[0], LINES[1]
# The closing screen's line: white italic on black, its corner 500 pixels left of the window's
# right edge and 64 above its bottom edge.
CLOSING = Line("See You Space Cowboy...", 42, 500, 64)
# Room for "Speed: " and a number such as -123.456e+07.
SPEED_CHARACTERS = 20


def speed_box():
    return SPEED.box(SPEED_CHARACTERS)


def text_area():
    """The rectangle holding every heads-up line, and nothing else of the text."""
    boxes = [SPEED.box(SPEED_CHARACTERS)] + [line.box() for line in LINES[1:]]
    return (min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes))


def closing_corner(width, height):
    """The closing line's top-left corner in a window of that size."""
    return width - CLOSING.x, height - CLOSING.y


def closing_box(width, height):
    """The closing line's rectangle in a window of that size: from its corner to the edges."""
    x, y = closing_corner(width, height)
    return (x, y, width, height)
