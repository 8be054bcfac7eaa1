#include "ImportSupport.h"
#include "SyntheticDem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace maptest;

namespace {

constexpr int mapSize = 129;
constexpr double spacing = 61440.0 / (mapSize - 1);
constexpr float voidValue = -9999.0f;

// A raster in the map's own projection around the map's centre, so that the pixel under each
// sample's centre is known exactly. Extents are in map samples from the north-west corner
// sample; pixels are `cell` samples wide. Edges lie a fifth of a pixel off the sample grid, so
// a sample placed half a sample wrong lands in another pixel somewhere.
struct CoverageCase {
    const char* name;
    double cell;
    double west, east, north, south;
    // A void block, in pixels: column, row, width, height.
    int voidColumn, voidRow, voidWidth, voidHeight;
};

const char* const aroundCentre = "+proj=aeqd +lat_0=46.5 +lon_0=7.5 +x_0=0 +y_0=0 +datum=WGS84 "
                                 "+units=m +no_defs";

RasterGrid gridOf(const CoverageCase& c) {
    RasterGrid grid;
    const double cell = c.cell * spacing;
    grid.width = static_cast<int>(std::lround((c.east - c.west) / c.cell));
    grid.height = static_cast<int>(std::lround((c.south - c.north) / c.cell));
    const double half = spacing * (mapSize - 1) / 2.0;
    grid.transform = {-half + c.west * spacing + 0.2 * cell, cell, 0.0,
                      half - c.north * spacing - 0.2 * cell, 0.0,  -cell};
    grid.srs = aroundCentre;
    return grid;
}

bool isVoid(const CoverageCase& c, int column, int row) {
    return column >= c.voidColumn && column < c.voidColumn + c.voidWidth && row >= c.voidRow &&
           row < c.voidRow + c.voidHeight;
}

// The share of samples whose centre lies on a pixel with a height, as the tool prints it.
double expectedCoverage(const CoverageCase& c, const RasterGrid& grid) {
    const double half = spacing * (mapSize - 1) / 2.0;
    int covered = 0;
    for (int row = 0; row < mapSize; ++row) {
        for (int column = 0; column < mapSize; ++column) {
            const double x = -half + column * spacing;
            const double y = half - row * spacing;
            const double px = std::floor((x - grid.transform[0]) / grid.transform[1]);
            const double py = std::floor((y - grid.transform[3]) / grid.transform[5]);
            const bool on = px >= 0 && py >= 0 && px < grid.width && py < grid.height;
            covered += on && !isVoid(c, static_cast<int>(px), static_cast<int>(py)) ? 1 : 0;
        }
    }
    return std::floor(1000.0 * covered / (mapSize * mapSize)) / 10.0;
}

} // namespace

// Coverage of rasters coarser than the map, or under less than half of it, with voids and the
// map reaching past their edges: the samples whose centre lies on a known pixel.
TEST(Coverage, CountsTheSamplesOnKnownPixels) {
    const CoverageCase cases[] = {
        {"coarser, the east half beyond", 1.5, -10, 70, -10, 140, 10, 30, 12, 20},
        {"coarser, only the north-west quarter", 3.0, -12, 72, -12, 72, 0, 0, 0, 0},
        {"finer, a fifth of the map", 0.5, 20, 80, 30, 100, 30, 40, 25, 30},
        {"coarser, all of it, one void", 1.5, -15, 145, -15, 145, 60, 20, 25, 40},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RasterGrid grid = gridOf(c);
        std::vector<float> values(static_cast<std::size_t>(grid.width) * grid.height);
        for (int row = 0; row < grid.height; ++row) {
            for (int column = 0; column < grid.width; ++column) {
                values[static_cast<std::size_t>(row) * grid.width + column] =
                    isVoid(c, column, row) ? voidValue
                                           : static_cast<float>(800.0 + 3.0 * column - 2.0 * row);
            }
        }
        const double nodata = voidValue;
        writeGeoTiff(dir.path("dem.tif"), grid, values, GDT_Float32, &nodata);
        const ImportedMap map =
            runImport(dir, dir.path("dem.tif"), mapSize, {"--centre", "46.5,7.5"});
        const double expected = expectedCoverage(c, grid);
        EXPECT_LT(expected, 100.0);
        EXPECT_NEAR(reportedCoverage(map.err), expected, 1e-9) << map.err;
    }
}
