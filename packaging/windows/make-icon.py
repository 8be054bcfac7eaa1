#!/usr/bin/env python3
"""Makes a Windows icon (.ico) from an SVG: one PNG image per size, each rendered by
rsvg-convert (librsvg2-bin), in one ICO container.

    make-icon.py [--rsvg-convert PROGRAM] SVG OUTPUT.ico

PNG images in an ICO file are read by Windows Vista and later at every size. The same SVG and
the same rsvg-convert give the same bytes: the container holds nothing but the images, and
rsvg-convert writes no time into a PNG.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

SIZES = (16, 20, 24, 32, 40, 48, 64, 96, 128, 256)


def render(rsvg_convert, svg, size):
    done = subprocess.run([rsvg_convert, "-w", str(size), "-h", str(size), "-f", "png", svg],
                          stdout=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.exit(f"make-icon.py: {rsvg_convert} could not render {svg} at {size} x {size}")
    return done.stdout


def icon(images):
    """images: (size, png bytes) pairs, in the order they are stored."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, png in images:
        # A size of 256 is written as 0: the field is one byte.
        side = size % 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + directory + b"".join(png for _, png in images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rsvg-convert", default="rsvg-convert")
    parser.add_argument("svg")
    parser.add_argument("output")
    arguments = parser.parse_args()
    images = []
    for size in SIZES:
        png = render(arguments.rsvg_convert, arguments.svg, size)
        if png[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", png[16:24]) != (size, size):
            sys.exit(f"make-icon.py: rsvg-convert gave no {size} x {size} PNG")
        images.append((size, png))
    # Written beside the target and moved over it, so a failed run leaves no half icon.
    folder = os.path.dirname(os.path.abspath(arguments.output))
    with tempfile.NamedTemporaryFile(dir=folder, delete=False) as temporary:
        temporary.write(icon(images))
    os.chmod(temporary.name, 0o644)
    os.replace(temporary.name, arguments.output)


if __name__ == "__main__":
    main()
