"""Two adjacent 1-degree elevation tiles, as a map maker downloads them, and the same data as
one raster.

Esri ASCII grids of 0.01-degree cells in WGS84, each with its .prj: west.asc covers longitudes
7 to 8, east.asc 8 to 9, both.asc 7 to 9, all latitudes 46 to 47. A hill of 1400 m sits on the
seam (longitude 8), on rolling ground, so a window centred on the seam needs both tiles.
"""

import math
import os

# EPSG:4326 in Esri's WKT.
WGS84_PRJ = ('GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,'
             '298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]]')
CELL = 0.01
SOUTH = 46
ROWS = 100
SEAM = 8
# The map's centre, on the seam, for kestavo-map import --centre.
CENTRE = f"46.5,{SEAM}"
# (name, westernmost longitude, columns)
TILES = (("west", SEAM - 1, 100), ("east", SEAM, 100))
WHOLE = ("both", SEAM - 1, 200)


def height(latitude, longitude):
    """A smooth surface in metres: a hill on the seam, a little north of the map's centre,
    and hills and hollows all around."""
    east = (longitude - SEAM) * 77000.0
    north = (latitude - 46.58) * 111000.0
    hill = 1400.0 * math.exp(-(east * east + north * north) / (2.0 * 8000.0 ** 2))
    rolling = 250.0 * (math.sin(longitude * 2.0 * math.pi / 0.17)
                       * math.cos(latitude * 2.0 * math.pi / 0.13))
    return 400.0 + hill + rolling


def write_grid(folder, name, west, columns):
    """Writes name.asc and name.prj into folder; returns the .asc's path."""
    path = os.path.join(folder, name + ".asc")
    with open(path, "w") as grid:
        grid.write(f"ncols {columns}\nnrows {ROWS}\nxllcorner {west}\nyllcorner {SOUTH}\n"
                   f"cellsize {CELL}\nNODATA_value -9999\n")
        for row in range(ROWS):
            latitude = SOUTH + (ROWS - row - 0.5) * CELL
            grid.write(" ".join(f"{height(latitude, west + (column + 0.5) * CELL):.1f}"
                                for column in range(columns)) + "\n")
    with open(os.path.join(folder, name + ".prj"), "w") as prj:
        prj.write(WGS84_PRJ)
    return path


def write_tiles(folder):
    """The two tiles; returns their paths, west first."""
    return [write_grid(folder, *tile) for tile in TILES]


def write_whole(folder):
    """The tiles' data as one raster; returns its path."""
    return write_grid(folder, *WHOLE)
