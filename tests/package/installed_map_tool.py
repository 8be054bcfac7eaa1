"""The installed map tool makes and shows maps, and refuses landscape files that reach for the
network.

Usage: installed_map_tool.py [KESTAVO_MAP]

First a small map is generated twice from one seed (the same bytes), inspected (its size and an
"ok" verdict) and previewed (a PNG of the width asked for, with the relief's shades in it).

A local HTTP server on 127.0.0.1 records every request it gets. Each case hands kestavo-map
import an input that names that server: a VRT whose source is a URL (also under a .tif name,
so that only its content tells what it is), GDAL's WMS description of a tile server, a
/vsicurl/ path and a plain URL. Each must fail with exit status non-zero, exactly one line on
standard error, nothing on standard output, nothing written to the output's folder, and no
request. Last, the test sends one request itself, to show that the server would have seen any.
"""

import http.server
import os
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request
import zlib

TOOL = "/usr/games/kestavo-map"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class RecordingServer:
    """An HTTP server on 127.0.0.1, in a thread, that answers 404 and keeps every request."""

    def __init__(self):
        self.requests = []
        requests = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(f"{self.command} {self.path}")
                self.send_response(404)
                self.end_headers()

            do_HEAD = do_GET
            do_POST = do_GET

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def vrt(url):
    return (f'<VRTDataset rasterXSize="100" rasterYSize="100">'
            f'<VRTRasterBand dataType="Float32" band="1"><SimpleSource>'
            f'<SourceFilename relativeToVRT="0">{url}/x.tif</SourceFilename>'
            f'<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n')


def wms(url):
    return (f'<GDAL_WMS><Service name="TMS"><ServerUrl>{url}/${{z}}/${{x}}/${{y}}.png</ServerUrl>'
            f'</Service><DataWindow><UpperLeftX>-20037508.34</UpperLeftX>'
            f'<UpperLeftY>20037508.34</UpperLeftY><LowerRightX>20037508.34</LowerRightX>'
            f'<LowerRightY>-20037508.34</LowerRightY><TileLevel>18</TileLevel>'
            f'<TileCountX>1</TileCountX><TileCountY>1</TileCountY><YOrigin>top</YOrigin>'
            f'</DataWindow><Projection>EPSG:3857</Projection><BlockSizeX>256</BlockSizeX>'
            f'<BlockSizeY>256</BlockSizeY><BandsCount>1</BandsCount></GDAL_WMS>\n')


def cases(folder, url):
    """(what, input) for each way of naming the server; files are written into folder."""
    files = (("a VRT with a URL source", "remote.vrt", vrt(url)),
             ("a VRT named .tif", "remote.tif", vrt(url)),
             ("a WMS description", "tiles.xml", wms(url)))
    found = []
    for what, name, text in files:
        path = os.path.join(folder, name)
        with open(path, "w") as file:
            file.write(text)
        found.append((what, path))
    found.append(("a /vsicurl/ path", f"/vsicurl/{url}/x.tif"))
    found.append(("a URL", f"{url}/x.tif"))
    return found


def refused(tool, folder, what, source):
    """Runs the import of one case; returns what was wrong with it, or None."""
    output_folder = tempfile.mkdtemp(prefix="out-", dir=folder)
    result = subprocess.run([tool, "import", "-i", source, "-o",
                             os.path.join(output_folder, "dat.raw")],
                            capture_output=True, text=True, timeout=120)
    lines = result.stderr.splitlines()
    faults = []
    if result.returncode == 0:
        faults.append("exit status 0")
    if len(lines) != 1:
        faults.append(f"{len(lines)} lines on standard error")
    if result.stdout:
        faults.append(f"standard output {result.stdout!r}")
    if os.listdir(output_folder):
        faults.append(f"wrote {os.listdir(output_folder)}")
    print(f"map tool, {what}: exit {result.returncode}, {result.stderr.strip()!r}")
    return f"{what}: {', '.join(faults)}" if faults else None


def png_rows(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG without interlacing."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the preview is not a PNG")
    chunks, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    header = chunks[b"IHDR"]
    width, height = int.from_bytes(header[:4], "big"), int.from_bytes(header[4:8], "big")
    check(header[8:13] == bytes([8, 2, 0, 0, 0]), f"the preview is not 8-bit RGB: {header[8:13]}")
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + 3 * width
    check(len(raw) == stride * height, "the preview's pixel data is cut short")
    rows, previous = [], bytes(3 * width)
    for row in range(height):
        kind, line = raw[row * stride], bytearray(raw[row * stride + 1:(row + 1) * stride])
        for i, value in enumerate(line):
            left = line[i - 3] if i >= 3 else 0
            up, corner = previous[i], previous[i - 3] if i >= 3 else 0
            if kind == 1:
                value += left
            elif kind == 2:
                value += up
            elif kind == 3:
                value += (left + up) // 2
            elif kind == 4:
                guess = left + up - corner
                value += min((left, up, corner), key=lambda near: abs(guess - near))
            line[i] = value & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def make_and_look(tool, folder):
    """generate, inspect and preview on a small map."""
    first, second = os.path.join(folder, "first.raw"), os.path.join(folder, "second.raw")
    for path in (first, second):
        result = subprocess.run([tool, "generate", "--size", "65", "--seed", "7", "-o", path],
                                capture_output=True, text=True, timeout=120)
        check(result.returncode == 0, f"generate failed: {result.stderr.strip()!r}")
        check(result.stdout == "", f"generate printed {result.stdout!r}")
    with open(first, "rb") as a, open(second, "rb") as b:
        made = a.read()
        check(made == b.read(), "the same seed generated different maps")
    check(len(made) == 65 * 65 * 4, f"generate --size 65 wrote {len(made)} bytes")
    result = subprocess.run([tool, "inspect", first], capture_output=True, text=True, timeout=60)
    report = dict(line.split(":", 1) for line in result.stdout.splitlines() if ":" in line)
    report = {key.strip(): value.strip() for key, value in report.items()}
    check(result.returncode == 0 and report.get("verdict") == "ok"
          and report.get("size N") == "65" and report.get("bytes") == str(len(made)),
          f"inspect reports: {result.stdout!r} {result.stderr!r}")
    picture = os.path.join(folder, "look.png")
    result = subprocess.run([tool, "preview", "-i", first, "-o", picture, "--width", "48"],
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0 and os.path.isfile(picture),
          f"preview failed: {result.stderr.strip()!r}")
    with open(picture, "rb") as file:
        width, height, rows = png_rows(file.read())
    check((width, height) == (48, 48), f"the preview is {width} x {height}, not 48 x 48")
    colours = {row[3 * column:3 * column + 3] for row in rows for column in range(width)}
    check(len(colours) > 8, f"the preview has {len(colours)} colours: no relief")
    print(f"map tool: generate twice the same {len(made)} bytes, inspect ok, "
          f"preview {width} x {height} in {len(colours)} colours")


def run(tool):
    with tempfile.TemporaryDirectory(prefix="kestavo-package-") as folder:
        make_and_look(tool, folder)
    server = RecordingServer()
    try:
        with tempfile.TemporaryDirectory(prefix="kestavo-package-") as folder:
            failures = [fault for what, source in cases(folder, server.url)
                        if (fault := refused(tool, folder, what, source))]
        check(not server.requests, f"the server got requests: {server.requests}")
        check(not failures, "; ".join(failures))
        try:
            urllib.request.urlopen(f"{server.url}/probe", timeout=10)
        except urllib.error.HTTPError:
            pass
        check(server.requests == ["GET /probe"],
              f"the server does not record requests: {server.requests}")
    finally:
        server.stop()
    print("map tool: every network input refused in one line, nothing written, no request")


def main():
    if len(sys.argv) > 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        run(sys.argv[1] if len(sys.argv) == 2 else TOOL)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"installed map tool: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
