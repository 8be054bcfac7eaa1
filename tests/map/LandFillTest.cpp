#include "ImportSupport.h"
#include "SyntheticDem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

using namespace maptest;

namespace {

constexpr double twoPi = 6.28318530717958647692;

// Rolling hills a few km across, metres east and north of the raster's middle.
double rollingHills(double east, double north) {
    return 900.0 + 180.0 * std::sin(twoPi * east / 7000.0) * std::cos(twoPi * north / 11000.0) +
           120.0 * std::sin(twoPi * (east - 2 * north) / 23000.0) + 0.004 * north;
}

// What a map sample lies on.
enum class Ground : std::uint8_t { Data, Void, Beyond, Edge };

// Where every map sample lies, on `grid` with its voids, seen from `mapFrame`: on data, in a
// void, beyond the raster, or within two pixels of a void or an edge (resampled from both). No
// step between neighbouring samples anywhere may exceed 1.5 times the steepest on the data plus
// 1 m. Returns the steepest on the data.
double expectNoStepBeyondTheData(const ImportedMap& map, const RasterGrid& grid,
                                 const std::vector<bool>& isVoid, const GroundFrame& mapFrame) {
    // Where every sample lies: on data, in the void, beyond the raster, or within two pixels
    // of a void or an edge (resampled from both).
    std::vector<double> east;
    std::vector<double> north;
    for (int r = 0; r < map.size; ++r) {
        for (int c = 0; c < map.size; ++c) {
            east.push_back(map.east(c));
            north.push_back(map.north(r));
        }
    }
    mapFrame.fromGround(east, north);
    std::vector<Ground> ground;
    const auto& t = grid.transform;
    for (std::size_t k = 0; k < east.size(); ++k) {
        const double column = (east[k] - t[0]) / t[1];
        const double row = (north[k] - t[3]) / t[5];
        if (column < 0 || row < 0 || column >= grid.width || row >= grid.height) {
            ground.push_back(Ground::Beyond);
            continue;
        }
        const int c0 = static_cast<int>(column);
        const int r0 = static_cast<int>(row);
        if (isVoid[static_cast<std::size_t>(r0) * grid.width + c0]) {
            ground.push_back(Ground::Void);
            continue;
        }
        bool near = c0 < 2 || r0 < 2 || c0 >= grid.width - 2 || r0 >= grid.height - 2;
        for (int r = std::max(0, r0 - 2); r <= std::min(grid.height - 1, r0 + 2) && !near; ++r) {
            for (int c = std::max(0, c0 - 2); c <= std::min(grid.width - 1, c0 + 2); ++c) {
                near = near || isVoid[static_cast<std::size_t>(r) * grid.width + c];
            }
        }
        ground.push_back(near ? Ground::Edge : Ground::Data);
    }

    double steepestData = 0.0;
    double steepestVoid = 0.0;
    double steepestBeyond = 0.0;
    double steepestBorder = 0.0;
    for (int r = 0; r < map.size; ++r) {
        for (int c = 0; c < map.size; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * map.size + c;
            EXPECT_TRUE(std::isfinite(map.heights[k])) << r << "," << c;
            for (const auto& [dr, dc] : {std::pair{0, 1}, std::pair{1, 0}}) {
                if (r + dr >= map.size || c + dc >= map.size) {
                    continue;
                }
                const std::size_t n = k + static_cast<std::size_t>(dr) * map.size + dc;
                const double step = std::fabs(map.heights[n] - map.heights[k]);
                const Ground a = ground[k];
                const Ground b = ground[n];
                double* steepest = &steepestBorder;
                if (a == Ground::Data && b == Ground::Data) {
                    steepest = &steepestData;
                } else if (a == Ground::Void && b == Ground::Void) {
                    steepest = &steepestVoid;
                } else if (a == Ground::Beyond && b == Ground::Beyond) {
                    steepest = &steepestBeyond;
                }
                *steepest = std::max(*steepest, step);
            }
        }
    }
    std::printf("steepest step between neighbours: data %.2f m, filled void %.2f m, beyond the "
                "data %.2f m, where they meet %.2f m (limit %.2f m)\n",
                steepestData, steepestVoid, steepestBeyond, steepestBorder,
                1.5 * steepestData + 1.0);
    const double limit = 1.5 * steepestData + 1.0;
    EXPECT_LE(steepestVoid, limit);
    EXPECT_LE(steepestBeyond, limit);
    EXPECT_LE(steepestBorder, limit);
    return steepestData;
}

} // namespace

// A 90 m raster, 54 km a side, with a 16 x 10 km void west of the middle, under a map centred
// 15 km east of the raster's middle, so that its eastern quarter lies beyond the data. Voids
// and the part beyond are filled so the land goes on: no step between neighbouring samples
// there, or where they meet the data, exceeds 1.5 times the data's steepest step plus 1 m.
TEST(LandFill, VoidsAndBeyondTheDataContinueTheLandWithoutSteps) {
    TempDir dir;
    const RasterGrid grid{600, 600, {473000, 90, 0, 5127000, 0, -90}, "EPSG:32632"};
    const auto middle = grid.toMap(300, 300);
    const auto rasterLatLon = latLonOf(grid.srs, middle[0], middle[1]);
    const GroundFrame rasterFrame(grid.srs, rasterLatLon[0], rasterLatLon[1]);
    const auto [x, y] = cellCentresOnGround(grid, rasterFrame);
    std::vector<float> values;
    std::vector<bool> isVoid;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const bool inVoid = x[k] > -14000 && x[k] < 2000 && y[k] > -4000 && y[k] < 6000;
        values.push_back(inVoid ? -9999.0f : static_cast<float>(rollingHills(x[k], y[k])));
        isVoid.push_back(inVoid);
    }
    const double nodata = -9999.0;
    writeGeoTiff(dir.path("dem.tif"), grid, values, GDT_Float32, &nodata);
    float lowest = 1e9f;
    float highest = -1e9f;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!isVoid[k]) {
            lowest = std::min(lowest, values[k]);
            highest = std::max(highest, values[k]);
        }
    }

    const double centreX = middle[0] + 15000.0;
    const auto centre = latLonOf(grid.srs, centreX, middle[1]);
    const GroundFrame mapFrame(grid.srs, centre[0], centre[1]);
    char centreText[64];
    std::snprintf(centreText, sizeof centreText, "%.9f,%.9f", centre[0], centre[1]);
    const ImportedMap map =
        runImport(dir, dir.path("dem.tif"), 1025, {"--centre", centreText, "--keep-heights"});
    EXPECT_NEAR(reportedCoverage(map.err), 57.0, 3.0) << map.err;
    // A membrane stays within the heights around it, on a full-size map too, where the warper
    // works block by block.
    for (const int size : {1025, 4097}) {
        const ImportedMap whole = size == map.size
                                      ? map
                                      : runImport(dir, dir.path("dem.tif"), size,
                                                  {"--centre", centreText, "--keep-heights"});
        const auto [low, high] = std::minmax_element(whole.heights.begin(), whole.heights.end());
        EXPECT_GE(*low, lowest - 1.0) << size;
        EXPECT_LE(*high, highest + 1.0) << size;
    }

    EXPECT_GT(expectNoStepBeyondTheData(map, grid, isVoid, mapFrame), 5.0);
}

// The same rule where a resampling kernel would meet the data's edge: a 2 arc-minute grid
// (3.7 km cells) whose edge lies inside the map, and three of four tiles of a 3 arc-second grid,
// the map over their common corner and past the mosaic's edges on every side.
TEST(LandFill, NoStepAtACoarseGridsEdgeOrAcrossAMissingTile) {
    TempDir dir;
    // Broad hills, by longitude and latitude.
    const auto broadHills = [](double lon, double lat) {
        return 700.0 + 400.0 * std::sin(twoPi * lon / 0.35) * std::cos(twoPi * lat / 0.33) +
               150.0 * std::cos(twoPi * (lon - lat) / 0.6);
    };
    const auto sample = [&](const RasterGrid& grid, const std::vector<bool>& isVoid) {
        std::vector<float> values;
        for (int r = 0; r < grid.height; ++r) {
            for (int c = 0; c < grid.width; ++c) {
                const auto p = grid.toMap(c + 0.5, r + 0.5);
                values.push_back(
                    isVoid[values.size()] ? NAN : static_cast<float>(broadHills(p[0], p[1])));
            }
        }
        return values;
    };
    const double arcMinutes2 = 1.0 / 30.0;
    const RasterGrid coarse{60, 60, {-125.0, arcMinutes2, 0, 50.0, 0, -arcMinutes2}, "EPSG:4326"};
    const std::vector<bool> noVoids(static_cast<std::size_t>(coarse.width) * coarse.height, false);
    writeGeoTiff(dir.path("coarse.tif"), coarse, sample(coarse, noVoids), GDT_Float32, nullptr);

    const double arcSeconds3 = 1.0 / 1200.0;
    const RasterGrid tiles{800, 600, {7.7, arcSeconds3, 0, 46.75, 0, -arcSeconds3}, "EPSG:4326"};
    std::vector<bool> missing;
    for (int r = 0; r < tiles.height; ++r) {
        for (int c = 0; c < tiles.width; ++c) {
            missing.push_back(r >= 300 && c >= 400);
        }
    }
    const std::vector<float> tileValues = sample(tiles, std::vector<bool>(missing.size(), false));
    std::vector<std::string> quarters;
    for (int i = 0; i < 3; ++i) {
        RasterGrid quarter = tiles;
        quarter.width = 400;
        quarter.height = 300;
        const int column = i % 2 == 0 ? 0 : 400;
        const int row = i < 2 ? 0 : 300;
        const auto corner = tiles.toMap(column, row);
        quarter.transform[0] = corner[0];
        quarter.transform[3] = corner[1];
        std::vector<float> values;
        for (int r = row; r < row + 300; ++r) {
            for (int c = column; c < column + 400; ++c) {
                values.push_back(tileValues[static_cast<std::size_t>(r) * tiles.width + c]);
            }
        }
        quarters.push_back(dir.path("q" + std::to_string(i) + ".tif"));
        writeGeoTiff(quarters.back(), quarter, values, GDT_Float32, nullptr);
    }

    const struct {
        const char* name;
        std::vector<std::string> inputs;
        const RasterGrid& grid;
        const std::vector<bool>& isVoid;
        double latitude;
        double longitude;
    } cases[] = {
        {"a coarse grid's edge", {dir.path("coarse.tif")}, coarse, noVoids, 49.72, -123.15},
        {"three of four tiles", quarters, tiles, missing, 46.5, 8.0333333333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char centre[64];
        std::snprintf(centre, sizeof centre, "%.10f,%.10f", c.latitude, c.longitude);
        const ImportedMap map =
            runImport(dir, c.inputs, 1025, {"--centre", centre, "--keep-heights"});
        EXPECT_LT(reportedCoverage(map.err), 90.0) << map.err;
        const GroundFrame mapFrame(c.grid.srs, c.latitude, c.longitude);
        EXPECT_GT(expectNoStepBeyondTheData(map, c.grid, c.isVoid, mapFrame), 2.0);
    }
}
