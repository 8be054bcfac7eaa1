#include "ImportSupport.h"
#include "SyntheticDem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace maptest;

namespace {

constexpr double pi = 3.14159265358979323846;

// A smooth surface on the ground, metres east and north of the map centre: hills a few km
// across, as national models at 30 arc-seconds show them.
double smoothSurface(double east, double north) {
    const double dx = east - 5000.0;
    const double dy = north + 8000.0;
    return 1000.0 +
           400.0 * std::sin(2 * pi * east / 9000.0 + 0.3) * std::sin(2 * pi * north / 13000.0) +
           250.0 * std::cos(2 * pi * (east + north) / 17000.0) +
           600.0 * std::exp(-(dx * dx + dy * dy) / (2 * 6000.0 * 6000.0));
}

// 900 m cells in UTM zone 32 north, on its central meridian, 90 km a side: the map's
// 61.44 km square lies well inside. Heights are `surface` at every cell centre.
std::string writeCoarseRaster(const TempDir& dir, const std::string& name,
                              const std::function<double(double, double)>& surface) {
    const RasterGrid grid{100, 100, {455000, 900, 0, 5145000, 0, -900}, "EPSG:32632"};
    const auto middle = grid.toMap(50, 50);
    const auto latLon = latLonOf(grid.srs, middle[0], middle[1]);
    const GroundFrame frame(grid.srs, latLon[0], latLon[1]);
    const auto [x, y] = cellCentresOnGround(grid, frame);
    std::vector<float> values(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        values[k] = static_cast<float>(surface(x[k], y[k]));
    }
    std::string path = dir.path(name);
    writeGeoTiff(path, grid, values, GDT_Float32, nullptr);
    return path;
}

double rmsOffSurface(const ImportedMap& map) {
    double sum = 0.0;
    for (int r = 0; r < map.size; ++r) {
        for (int c = 0; c < map.size; ++c) {
            const double d = map.at(r, c) - smoothSurface(map.east(c), map.north(r));
            sum += d * d;
        }
    }
    return std::sqrt(sum / (static_cast<double>(map.size) * map.size));
}

const char* const methods[] = {"nearest", "bilinear", "cubic", "cubicspline", "lanczos", "average"};

} // namespace

// The default follows a smooth surface sampled at 900 m far better than bilinear, which leaves
// facets; each method's error is printed.
TEST(Resampling, DefaultFollowsASmoothSurfaceOnCoarseData) {
    TempDir dir;
    const std::string path = writeCoarseRaster(dir, "coarse.tif", smoothSurface);
    const ImportedMap byDefault = runImport(dir, path, 513, {"--keep-heights"});
    const double defaultRms = rmsOffSurface(byDefault);
    double bilinearRms = 0.0;
    for (const char* method : methods) {
        const ImportedMap map =
            runImport(dir, path, 513, {"--keep-heights", "--resampling", method});
        const double rms = rmsOffSurface(map);
        std::printf("%-12s RMS off the true surface: %.2f m\n", method, rms);
        if (std::string(method) == "bilinear") {
            bilinearRms = rms;
        }
        if (std::string(method) == "cubic") {
            EXPECT_EQ(map.heights, byDefault.heights) << "cubic is the default";
        }
    }
    std::printf("default      RMS off the true surface: %.2f m\n", defaultRms);
    EXPECT_LT(defaultRms, 1.5);
    EXPECT_GT(bilinearRms, 4 * defaultRms);
}

// Cubic convolution overshoots a cliff by about 7% of its height in the first source cell
// beside it (a fraction its kernel fixes); nothing more, and only there.
TEST(Resampling, OvershootAtACliffStaysBounded) {
    TempDir dir;
    const double cliff = 500.0;
    // A straight north-south cliff through the centre, between two 900 m cells.
    const std::string path = writeCoarseRaster(dir, "cliff.tif", [&](double east, double) {
        return east > 0.0 ? 1000.0 + cliff : 1000.0;
    });
    for (const char* method : methods) {
        const ImportedMap map =
            runImport(dir, path, 513, {"--keep-heights", "--resampling", method});
        double highest = -1e9;
        double lowest = 1e9;
        for (const float h : map.heights) {
            highest = std::max(highest, static_cast<double>(h));
            lowest = std::min(lowest, static_cast<double>(h));
        }
        const double overshoot = std::max(highest - (1000.0 + cliff), 1000.0 - lowest);
        std::printf("%-12s overshoot at a %.0f m cliff: %.2f m (%.1f%%)\n", method, cliff,
                    overshoot, 100.0 * overshoot / cliff);
    }
    const ImportedMap byDefault = runImport(dir, path, 513, {"--keep-heights"});
    const auto [lowest, highest] =
        std::minmax_element(byDefault.heights.begin(), byDefault.heights.end());
    EXPECT_LE(*highest, 1000.0 + cliff * 1.08);
    EXPECT_GE(*lowest, 1000.0 - cliff * 0.08);
    EXPECT_GT(*highest, 1000.0 + cliff * 1.05) << "the cliff is there, and overshot a little";
}
