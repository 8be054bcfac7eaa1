#pragma once

#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <string>
#include <vector>

namespace maptest {

// A landscape known on the ground, in metres east and north of the map centre: a plane rising
// to the north (twice as steeply as to the east) and a round cone north-east of the centre.
struct TestLandscape {
    double base = 1200.0;
    double northSlope = 0.02;
    double eastSlope = 0.01;
    double coneEast = 10000.0;
    double coneNorth = 6000.0;
    double coneRadius = 8000.0;
    double coneHeight = 800.0;

    double plane(double east, double north) const;
    double height(double east, double north) const;
};

// A raster's pixel grid: GDAL's pixel-to-map transform and a coordinate system GDAL reads
// ("EPSG:4326", WKT...), or none when empty.
struct RasterGrid {
    int width = 0;
    int height = 0;
    std::array<double, 6> transform{};
    std::string srs;

    // The map coordinates of a point given in pixels (pixel centres are at .5).
    std::array<double, 2> toMap(double column, double row) const;
};

// Converts between a raster's coordinates and the ground around a centre point, in the local
// frame the tool maps to (azimuthal equidistant on WGS84: true distances and directions from
// the centre).
class GroundFrame {
public:
    GroundFrame(const std::string& rasterSrs, double latitude, double longitude);
    ~GroundFrame();
    GroundFrame(const GroundFrame&) = delete;
    GroundFrame& operator=(const GroundFrame&) = delete;

    // In place: raster coordinates to metres east and north, or back.
    void toGround(std::vector<double>& x, std::vector<double>& y) const;
    void fromGround(std::vector<double>& x, std::vector<double>& y) const;

private:
    OGRSpatialReferenceH raster;
    OGRSpatialReferenceH ground;
    OGRCoordinateTransformationH forward;
    OGRCoordinateTransformationH backward;
};

// The latitude and longitude of a point in a coordinate system.
std::array<double, 2> latLonOf(const std::string& srs, double x, double y);

// The landscape at every pixel centre of the grid, row after row.
std::vector<float> sampleLandscape(const TestLandscape& land, const RasterGrid& grid,
                                   const GroundFrame& frame);

// Makes voids: a block of pixels (fractions of the raster's width and height) and a scatter of
// single pixels. Returns whether each pixel is a void.
std::vector<bool> punchVoids(std::vector<float>& values, const RasterGrid& grid, float voidValue);

// Raster writers, through GDAL. Values are converted to `type` as GDAL rounds them.
void writeGeoTiff(const std::string& path, const RasterGrid& grid, const std::vector<float>& values,
                  GDALDataType type, const double* nodata, int bands = 1);
void writeAsciiGrid(const std::string& path, const RasterGrid& grid,
                    const std::vector<float>& values, double nodata);
// Any driver that copies (netCDF, HFA...).
void writeWithDriver(const char* driver, const std::string& path, const RasterGrid& grid,
                     const std::vector<float>& values, GDALDataType type, const double* nodata);
// A GRASS ASCII grid (with its .prj), written out by hand.
void writeGrassAscii(const std::string& path, const RasterGrid& grid,
                     const std::vector<float>& values, double nodata);
// An SRTM tile: 3601 x 3601 (or 1201 x 1201) big-endian 16-bit samples, no header; NaN becomes
// -32768.
void writeHgt(const std::string& path, const std::vector<float>& values);

} // namespace maptest
