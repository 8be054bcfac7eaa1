"""Height files (dat.raw) for the tests: side x side little-endian floats."""

import struct


def level(side, height):
    return struct.pack("<f", height) * (side * side)


def floats(values):
    return struct.pack(f"<{len(values)}f", *values)


# Ground above the ball's start: it falls away beneath it, and the landscape, seen from below,
# is culled and costs the software renderer little.
ABOVE = level(65, 5000.0)
# Level ground just under the ball's start (1000): the ball lands at once and rests.
PLATEAU = level(65, 985.0)
