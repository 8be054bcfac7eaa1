#include "ImportSupport.h"
#include "SyntheticDem.h"

#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace maptest;

namespace {

constexpr double fullTurn = 6.28318530717958647692;

// Hills a few km across with ridges and, finer than any map sample, rows of 10 m dunes 60 m
// apart; on the ground in metres.
double fineSurface(double x, double y) {
    return 900.0 + 400.0 * std::sin(fullTurn * x / 9000.0) * std::cos(fullTurn * y / 7000.0) +
           60.0 * std::sin(fullTurn * (x + 2.0 * y) / 1300.0) +
           6.0 * std::sin(fullTurn * (3.0 * x - y) / 230.0) + 10.0 * std::cos(fullTurn * y / 60.0);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct WarpOptionsFreer {
    void operator()(GDALWarpAppOptions* options) const { GDALWarpAppOptionsFree(options); }
};

// What GDAL's warper makes of the file on the map's grid, transforming every sample exactly.
std::vector<float> gdalwarpExactly(const std::string& path, const std::string& aeqd, int size) {
    GDALAllRegister();
    GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(source, nullptr);
    GDALDatasetH map =
        GDALCreate(GDALGetDriverByName("MEM"), "", size, size, 1, GDT_Float32, nullptr);
    const double spacing = landscapeWidth / (size - 1);
    const double edge = landscapeWidth / 2.0 + spacing / 2.0;
    double transform[6] = {-edge, spacing, 0.0, edge, 0.0, -spacing};
    GDALSetGeoTransform(map, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(srs, aeqd.c_str());
    GDALSetSpatialRef(map, srs);
    OSRRelease(srs);
    const char* args[] = {"-r", "cubic", "-et", "0", "-q", nullptr};
    std::unique_ptr<GDALWarpAppOptions, WarpOptionsFreer> options(
        GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr));
    int usageError = 0;
    EXPECT_NE(GDALWarp(nullptr, map, 1, &source, options.get(), &usageError), nullptr);
    std::vector<float> values(static_cast<std::size_t>(size) * size);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(map, 1), GF_Read, 0, 0, size, size, values.data(),
                           size, size, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(map);
    GDALClose(source);
    return values;
}

} // namespace

// A source far finer than the map (25 m cells under 240 m samples) is brought down as GDAL's
// warper brings it down, with its kernel widened over the source cells, not thinned to every
// k-th cell first, which lets the dunes alias into the map (p99 0.37 m). What remains (p99
// 0.12 m) is the placement of each sample to 1/64 of the spacing on slopes of up to 0.6.
TEST(Downsampling, AFineSourceComesOutAsGdalWarpMakesIt) {
    TempDir dir;
    const RasterGrid grid{2800, 2800, {465000, 25, 0, 5185000, 0, -25}, "EPSG:32632"};
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(grid.width) * grid.height);
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            const auto p = grid.toMap(c + 0.5, r + 0.5);
            values.push_back(static_cast<float>(fineSurface(p[0], p[1])));
        }
    }
    writeGeoTiff(dir.path("fine.tif"), grid, values, GDT_Float32, nullptr);
    values = std::vector<float>();
    const auto middle = grid.toMap(grid.width / 2.0, grid.height / 2.0);
    const auto latLon = latLonOf(grid.srs, middle[0], middle[1]);
    char aeqd[200];
    std::snprintf(aeqd, sizeof aeqd,
                  "+proj=aeqd +lat_0=%.15g +lon_0=%.15g +x_0=0 +y_0=0 +datum=WGS84 +units=m "
                  "+no_defs",
                  latLon[0], latLon[1]);
    const int size = 257;
    const ImportedMap map = runImport(dir, dir.path("fine.tif"), size, {"--keep-heights"});
    const std::vector<float> reference = gdalwarpExactly(dir.path("fine.tif"), aeqd, size);
    std::vector<double> differences;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        differences.push_back(std::fabs(map.heights[i] - reference[i]));
    }
    const double p99 = percentile(differences, 0.99);
    const double largest = percentile(differences, 1.0);
    std::printf("against gdalwarp -et 0 -r cubic: median %.4f m, p99 %.4f m, largest %.4f m\n",
                percentile(differences, 0.5), p99, largest);
    RecordProperty("p99 (m)", std::to_string(p99));
    EXPECT_LE(p99, 0.15);
}
