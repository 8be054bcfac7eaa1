#include "ImportSupport.h"
#include "SyntheticDem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace maptest;

namespace {

constexpr double fullTurn = 6.28318530717958647692;
constexpr double arcSeconds30 = 1.0 / 120.0;
constexpr double arcMinutes2 = 1.0 / 30.0;

// Hills a few km across, by longitude and latitude in degrees.
double analyticSurface(double lon, double lat) {
    return 1200.0 + 500.0 * std::sin(fullTurn * lon / 0.31) * std::cos(fullTurn * lat / 0.23) +
           300.0 * std::cos(fullTurn * (lon + 2.0 * lat) / 0.53) +
           80.0 * std::sin(fullTurn * lat / 0.07);
}

// A latitude/longitude grid of `surface` at every cell centre, `cell` degrees a side.
struct LatLonRaster {
    RasterGrid grid;
    std::vector<float> values;
};

LatLonRaster makeLatLonRaster(double west, double north, int width, int height, double cell,
                              const std::function<double(double, double)>& surface) {
    LatLonRaster raster{{width, height, {west, cell, 0, north, 0, -cell}, "EPSG:4326"}, {}};
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const auto p = raster.grid.toMap(c + 0.5, r + 0.5);
            raster.values.push_back(static_cast<float>(surface(p[0], p[1])));
        }
    }
    return raster;
}

// GDAL's cubic convolution kernel (Keys, a = -0.5).
double cubicWeight(double x) {
    x = std::fabs(x);
    if (x <= 1.0) {
        return (1.5 * x - 2.5) * x * x + 1.0;
    }
    if (x < 2.0) {
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    }
    return 0.0;
}

// The cubic kernel at a point given in the raster's pixels (centres at .5).
double cubicAt(const LatLonRaster& raster, double column, double row) {
    const double x = column - 0.5;
    const double y = row - 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    double sum = 0.0;
    for (int j = -1; j <= 2; ++j) {
        for (int i = -1; i <= 2; ++i) {
            const int c = x0 + i;
            const int r = y0 + j;
            EXPECT_TRUE(c >= 0 && r >= 0 && c < raster.grid.width && r < raster.grid.height);
            const float v = raster.values[static_cast<std::size_t>(r) * raster.grid.width + c];
            sum += cubicWeight(x - c) * cubicWeight(y - r) * v;
        }
    }
    return sum;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace

// GDAL's warper approximates the coordinate transform, by default to an eighth of a source pixel,
// which for 30 arc-second cells is over 100 m on the ground. Each map sample must be computed
// where it belongs: the default kernel, evaluated here at the exact position of a thousand
// samples (transformed with PROJ), gives the tool's heights.
TEST(SamplePlacement, EveryMapSampleIsComputedWhereItBelongsOnACoarseGrid) {
    TempDir dir;
    const LatLonRaster raster =
        makeLatLonRaster(7.0, 47.0, 180, 120, arcSeconds30, analyticSurface);
    writeGeoTiff(dir.path("coarse.tif"), raster.grid, raster.values, GDT_Float32, nullptr);
    const double latitude = 46.5;
    const double longitude = 7.75;
    const ImportedMap map =
        runImport(dir, dir.path("coarse.tif"), 1025, {"--centre", "46.5,7.75", "--keep-heights"});

    std::vector<std::array<int, 2>> samples;
    std::vector<double> lon;
    std::vector<double> lat;
    unsigned state = 12345;
    for (int k = 0; k < 1000; ++k) {
        state = state * 1103515245u + 12345u;
        const int r = static_cast<int>((state >> 8) % static_cast<unsigned>(map.size));
        state = state * 1103515245u + 12345u;
        const int c = static_cast<int>((state >> 8) % static_cast<unsigned>(map.size));
        samples.push_back({r, c});
        lon.push_back(map.east(c));
        lat.push_back(map.north(r));
    }
    const GroundFrame frame(raster.grid.srs, latitude, longitude);
    frame.fromGround(lon, lat);
    const auto& t = raster.grid.transform;
    std::vector<double> differences;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double expected = cubicAt(raster, (lon[k] - t[0]) / t[1], (lat[k] - t[3]) / t[5]);
        differences.push_back(std::fabs(map.at(samples[k][0], samples[k][1]) - expected));
    }
    const double p99 = percentile(differences, 0.99);
    std::printf("height off the kernel at the exact position: median %.4f m, p99 %.4f m, "
                "largest %.4f m\n",
                percentile(differences, 0.5), p99, percentile(differences, 1.0));
    EXPECT_LE(p99, 0.25);
}

// Global grids often run from 0 to 360 degrees east. Such a raster gives the same map as the
// same data from -180 to 180, with the centre given either way; and a map across the
// antimeridian is made from both ends of a grid that goes all round the Earth.
TEST(SamplePlacement, LongitudesPast180AndAcrossTheAntimeridian) {
    TempDir dir;
    // Longitude 230 to 245 east, which is 130 to 115 west.
    const auto eastward = [](double lon, double lat) { return analyticSurface(lon - 360.0, lat); };
    const LatLonRaster east = makeLatLonRaster(230.0, 52.0, 1800, 600, arcSeconds30, eastward);
    const LatLonRaster west =
        makeLatLonRaster(-130.0, 52.0, 1800, 600, arcSeconds30, analyticSurface);
    writeGeoTiff(dir.path("east.tif"), east.grid, east.values, GDT_Float32, nullptr);
    writeGeoTiff(dir.path("west.tif"), west.grid, west.values, GDT_Float32, nullptr);
    const ImportedMap reference = runImport(dir, dir.path("west.tif"), 257, {"--keep-heights"});
    EXPECT_EQ(reportedCoverage(reference.err), 100.0) << reference.err;
    const struct {
        const char* name;
        std::string raster;
        std::vector<std::string> centre;
    } cases[] = {
        {"0 to 360, its middle", dir.path("east.tif"), {}},
        {"0 to 360, centre east of 180", dir.path("east.tif"), {"--centre", "49.5,237.5"}},
        {"0 to 360, centre west of 0", dir.path("east.tif"), {"--centre", "49.5,-122.5"}},
        {"-180 to 180, centre east of 180", dir.path("west.tif"), {"--centre", "49.5,237.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra = c.centre;
        extra.push_back("--keep-heights");
        const ImportedMap map = runImport(dir, c.raster, 257, extra);
        EXPECT_EQ(withoutCoverage(map.err), map.err);
        double largest = 0.0;
        for (std::size_t i = 0; i < map.heights.size(); ++i) {
            largest = std::max(
                largest, std::fabs(static_cast<double>(map.heights[i]) - reference.heights[i]));
        }
        EXPECT_LT(largest, 0.001);
    }

    // A whole-Earth grid of 2 arc-minute cells from -180 to 180, and a map centred 0.05 degrees
    // short of 180 east.
    const auto aroundTheEarth = [](double lon, double lat) {
        return 500.0 + 300.0 * std::sin(fullTurn * lon / 2.0) * std::cos(fullTurn * lat / 1.5);
    };
    const LatLonRaster globe =
        makeLatLonRaster(-180.0, -15.0, 10800, 120, arcMinutes2, aroundTheEarth);
    writeGeoTiff(dir.path("globe.tif"), globe.grid, globe.values, GDT_Float32, nullptr);
    const ImportedMap across =
        runImport(dir, dir.path("globe.tif"), 257, {"--centre", "-17,179.95", "--keep-heights"});
    EXPECT_EQ(withoutCoverage(across.err), across.err);
    const GroundFrame frame(globe.grid.srs, -17.0, 179.95);
    std::vector<double> lon;
    std::vector<double> lat;
    for (int r = 0; r < across.size; r += 8) {
        for (int c = 0; c < across.size; c += 8) {
            lon.push_back(across.east(c));
            lat.push_back(across.north(r));
        }
    }
    frame.fromGround(lon, lat);
    double largest = 0.0;
    std::size_t k = 0;
    for (int r = 0; r < across.size; r += 8) {
        for (int c = 0; c < across.size; c += 8, ++k) {
            largest =
                std::max(largest, std::fabs(across.at(r, c) - aroundTheEarth(lon[k], lat[k])));
        }
    }
    std::printf("across the antimeridian, largest difference from the surface: %.2f m\n", largest);
    EXPECT_LT(largest, 5.0);
}
