"""Reading the screen: a screenshot of a window's rectangle, its colours, and OCR of a line."""

import re
import subprocess

from .x_display import XDisplay


class Image:
    """RGB pixels of a screenshot (P6 PPM), top-left origin."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or int(match.group(3)) != 255:
            raise ValueError("expected an 8-bit P6 screenshot")
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.ppm = ppm
        self.pixels = ppm[match.end():]

    @classmethod
    def from_rgb(cls, width, height, pixels):
        return cls(b"P6\n%d %d\n255\n" % (width, height) + pixels)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, box, step=1):
        """Pixels of box = (left, top, right, bottom), right and bottom excluded."""
        left, top, right, bottom = box
        for y in range(top, bottom, step):
            for x in range(left, right, step):
                yield self.pixel(x, y)

    def save(self, path):
        with open(path, "wb") as out:
            out.write(self.ppm)


def screenshot(server, left, top, width, height, window=None):
    """What the X server shows in that rectangle of the screen, or of that window."""
    with XDisplay(server.display) as display:
        return Image.from_rgb(width, height, display.rgb(left, top, width, height, window))


def brightness(pixels):
    """Mean channel value, 0 (black) to 255 (white)."""
    total = count = 0
    for r, g, b in pixels:
        total += r + g + b
        count += 3
    return total / count if count else 0.0


def count_dark(pixels, limit=80):
    return sum(1 for p in pixels if max(p) < limit)


def count_white(pixels, limit=200):
    return sum(1 for p in pixels if min(p) > limit)


def changed_pixels(before, after, box, step=4):
    return sum(1 for a, b in zip(before.region(box, step), after.region(box, step)) if a != b)


def read_text(image, box):
    """OCR of one line of dark text on a light ground in box = (left, top, right, bottom)."""
    left, top, right, bottom = box
    # Upscaled and thresholded: tesseract reads small screen fonts badly as they are.
    prepared = subprocess.run(
        ["convert", "ppm:-", "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
         "-colorspace", "gray", "-resize", "400%", "-threshold", "55%", "-bordercolor", "white",
         "-border", "20", "png:-"],
        input=image.ppm, check=True, capture_output=True, timeout=60).stdout
    result = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "7"], input=prepared,
                            capture_output=True, timeout=60)
    return result.stdout.decode(errors="replace").strip()


def read_lines(image, box):
    """OCR of a block of dark text on a light ground in box, line by line (empty ones left
    out)."""
    left, top, right, bottom = box
    prepared = subprocess.run(
        ["convert", "ppm:-", "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
         "-colorspace", "gray", "-resize", "200%", "-threshold", "55%", "-bordercolor", "white",
         "-border", "20", "png:-"],
        input=image.ppm, check=True, capture_output=True, timeout=60).stdout
    result = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "6"], input=prepared,
                            capture_output=True, timeout=60)
    return [line.strip() for line in result.stdout.decode(errors="replace").splitlines()
            if line.strip()]
