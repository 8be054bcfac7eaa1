"""Height files (dat.raw) for the tests: side x side little-endian floats."""

import struct

# Sample spacing of the ground the ball can touch; the drawn landscape is stretched from the
# same samples over the whole world.
SPACING = 15


def heights(side, height_at):
    values = [height_at(c, r) for r in range(side) for c in range(side)]
    return struct.pack(f"<{len(values)}f", *values)


def level(side, height):
    return struct.pack("<f", height) * (side * side)


def floats(values):
    return struct.pack(f"<{len(values)}f", *values)


# Ground above the ball's start: it falls away beneath it, and the landscape, seen from below,
# is culled and costs the software renderer little.
ABOVE = level(65, 5000.0)
# A plateau 960 units wide just under the ball's start (1000), drawn as a level landscape.
PLATEAU = level(65, 985.0)
