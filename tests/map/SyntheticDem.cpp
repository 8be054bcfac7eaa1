/*
 * Builds elevation rasters whose true heights are known from a formula, and writes them in several
 * file formats. A grid's transform turns pixels into map coordinates, a ground frame turns those
 * into metres around a centre, and the landscape gives the height there; voids can then be punched
 * into the values before a writer takes them. Most writers go through GDAL, two of them by way of
 * a raster in memory, while the SRTM and GRASS writers format the file by hand. Coordinate systems
 * are created by one helper, which fixes the axis order that the rest relies on. GDAL handles are
 * released by hand, and failures detected here are thrown as std::runtime_error.
 */
#include "SyntheticDem.h"

#include <cpl_conv.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace maptest {

double TestLandscape::plane(double east, double north) const {
    return base + northSlope * north + eastSlope * east;
}

// The cone falls in a straight line from its tip to nothing at coneRadius, and the max keeps it
// from digging below the plane further out. With the default values the tip stands at 1200 + 120 +
// 100 + 800 = 2220 m, and 4000 m from it the cone still adds 400 m.
double TestLandscape::height(double east, double north) const {
    const double distance = std::hypot(east - coneEast, north - coneNorth);
    return plane(east, north) + coneHeight * std::max(0.0, 1.0 - distance / coneRadius);
}

// Whole numbers are pixel corners, so (0, 0) is the raster's outer corner. With origin 455000,
// 5145000 and 900 m cells, column 50 and row 50 give 500000, 5100000.
std::array<double, 2> RasterGrid::toMap(double column, double row) const {
    return {transform[0] + transform[1] * column + transform[2] * row,
            transform[3] + transform[4] * column + transform[5] * row};
}

namespace {

// The caller owns the result and must release it with OSRRelease.
OGRSpatialReferenceH makeSrs(const std::string& definition) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (OSRSetFromUserInput(srs, definition.c_str()) != OGRERR_NONE) {
        OSRRelease(srs);
        throw std::runtime_error("bad coordinate system " + definition);
    }
    // Makes x the longitude and y the latitude even for EPSG:4326, whose own definition puts
    // latitude first. Without it, coordinates from toMap would be read the wrong way round.
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// Overwrites both vectors, which must be equally long because only the length of x is passed on.
void transformAll(OGRCoordinateTransformationH transformation, std::vector<double>& x,
                  std::vector<double>& y) {
    if (OCTTransform(transformation, static_cast<int>(x.size()), x.data(), y.data(), nullptr) ==
        0) {
        throw std::runtime_error("coordinate transformation failed");
    }
}

} // namespace

// The members are initialised in the order the class declares them, so both coordinate systems
// exist before the transformations that need them; keep that order. std::to_string writes six
// decimals, which holds the centre to a millionth of a degree, about 0.1 m on the ground.
GroundFrame::GroundFrame(const std::string& rasterSrs, double latitude, double longitude)
    : raster(makeSrs(rasterSrs)),
      ground(makeSrs("+proj=aeqd +lat_0=" + std::to_string(latitude) +
                     " +lon_0=" + std::to_string(longitude) + " +datum=WGS84 +units=m +no_defs")),
      forward(OCTNewCoordinateTransformation(raster, ground)),
      backward(OCTNewCoordinateTransformation(ground, raster)) {}

GroundFrame::~GroundFrame() {
    OCTDestroyCoordinateTransformation(forward);
    OCTDestroyCoordinateTransformation(backward);
    OSRRelease(raster);
    OSRRelease(ground);
}

void GroundFrame::toGround(std::vector<double>& x, std::vector<double>& y) const {
    transformAll(forward, x, y);
}

void GroundFrame::fromGround(std::vector<double>& x, std::vector<double>& y) const {
    transformAll(backward, x, y);
}

std::array<double, 2> latLonOf(const std::string& srs, double x, double y) {
    OGRSpatialReferenceH from = makeSrs(srs);
    OGRSpatialReferenceH to = makeSrs("EPSG:4326");
    OGRCoordinateTransformationH transformation = OCTNewCoordinateTransformation(from, to);
    std::vector<double> xs{x};
    std::vector<double> ys{y};
    transformAll(transformation, xs, ys);
    OCTDestroyCoordinateTransformation(transformation);
    OSRRelease(from);
    OSRRelease(to);
    // The transformed x is the longitude, so the two are swapped to return latitude first.
    return {ys[0], xs[0]};
}

std::vector<float> sampleLandscape(const TestLandscape& land, const RasterGrid& grid,
                                   const GroundFrame& frame) {
    // Exact ground positions on a coarse lattice, interpolated in between: millions of exact
    // transformations would take seconds, and the positions are smooth on this scale.
    constexpr int step = 32;
    // One node for the last partial step and one beyond it, so that every pixel has a node on each
    // side. A width of 100 gives 5 columns, at pixels 0, 32, 64, 96 and 128; pixel 99 lies between
    // the last two.
    const int columns = grid.width / step + 2;
    const int rows = grid.height / step + 2;
    std::vector<double> east;
    std::vector<double> north;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            // The half pixel puts the nodes on pixel centres, so pixel (0, 0) gets its exact
            // position.
            const auto p = grid.toMap(j * step + 0.5, i * step + 0.5);
            east.push_back(p[0]);
            north.push_back(p[1]);
        }
    }
    frame.toGround(east, north);
    std::vector<float> values(static_cast<std::size_t>(grid.width) * grid.height);
    for (int r = 0; r < grid.height; ++r) {
        const int i = r / step;
        const double fi = static_cast<double>(r % step) / step;
        for (int c = 0; c < grid.width; ++c) {
            const int j = c / step;
            const double fj = static_cast<double>(c % step) / step;
            // Only positions are interpolated, never heights, so the cone's tip and rim stay
            // sharp. Row 48 lies halfway between lattice rows 1 and 2: i is 1 and fi is 0.5.
            auto lerp = [&](const std::vector<double>& v) {
                const std::size_t k = static_cast<std::size_t>(i) * columns + j;
                const double top = v[k] + fj * (v[k + 1] - v[k]);
                const double bottom = v[k + columns] + fj * (v[k + columns + 1] - v[k + columns]);
                return top + fi * (bottom - top);
            };
            values[static_cast<std::size_t>(r) * grid.width + c] =
                static_cast<float>(land.height(lerp(east), lerp(north)));
        }
    }
    return values;
}

// Changes the values in place. The returned mask tells where the voids are even when voidValue is
// NaN, which compares unequal to itself.
std::vector<bool> punchVoids(std::vector<float>& values, const RasterGrid& grid, float voidValue) {
    std::vector<bool> isVoid(values.size(), false);
    auto punch = [&](int r, int c) {
        const std::size_t k = static_cast<std::size_t>(r) * grid.width + c;
        values[k] = voidValue;
        isVoid[k] = true;
    };
    // A block south-west of the middle, about a twentieth of the raster across.
    for (int r = grid.height * 62 / 100; r < grid.height * 66 / 100; ++r) {
        for (int c = grid.width * 30 / 100; c < grid.width * 35 / 100; ++c) {
            punch(r, c);
        }
    }
    // Single pixels scattered over the north-west quarter.
    for (int r = grid.height / 5; r < grid.height / 2; r += 7) {
        for (int c = grid.width / 5; c < grid.width / 2; c += 11) {
            punch(r, c);
        }
    }
    return isVoid;
}

namespace {

// Returns an open dataset that the caller must close.
GDALDatasetH createOnDriver(const char* driverName, const std::string& path, const RasterGrid& grid,
                            GDALDataType type, int bands) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName(driverName), path.c_str(), grid.width,
                                      grid.height, bands, type, nullptr);
    if (dataset == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    GDALSetGeoTransform(dataset, const_cast<double*>(grid.transform.data()));
    // An empty one stands for a file that lost its coordinate system.
    if (!grid.srs.empty()) {
        OGRSpatialReferenceH srs = makeSrs(grid.srs);
        GDALSetSpatialRef(dataset, srs);
        OSRRelease(srs);
    }
    return dataset;
}

// Every band gets the same values, row after row, and GDAL converts them from float to the band's
// type. The nodata value is only declared: pixels meant as voids must already hold it.
void fill(GDALDatasetH dataset, const RasterGrid& grid, const std::vector<float>& values,
          const double* nodata) {
    for (int b = 1; b <= GDALGetRasterCount(dataset); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        if (nodata != nullptr) {
            GDALSetRasterNoDataValue(band, *nodata);
        }
        if (GDALRasterIO(band, GF_Write, 0, 0, grid.width, grid.height,
                         const_cast<float*>(values.data()), grid.width, grid.height, GDT_Float32, 0,
                         0) != CE_None) {
            throw std::runtime_error("cannot write raster values");
        }
    }
}

} // namespace

void writeGeoTiff(const std::string& path, const RasterGrid& grid, const std::vector<float>& values,
                  GDALDataType type, const double* nodata, int bands) {
    GDALDatasetH dataset = createOnDriver("GTiff", path, grid, type, bands);
    fill(dataset, grid, values, nodata);
    // Closing flushes the raster to disk, so the file is complete only after this.
    GDALClose(dataset);
}

void writeWithDriver(const char* driver, const std::string& path, const RasterGrid& grid,
                     const std::vector<float>& values, GDALDataType type, const double* nodata) {
    // Some drivers only copy; build the raster in memory first.
    GDALDatasetH memory = createOnDriver("MEM", "", grid, type, 1);
    fill(memory, grid, values, nodata);
    // FALSE asks for a copy that need not be strict: the driver may adapt what its format can't
    // hold exactly.
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), memory, FALSE,
                                       nullptr, nullptr, nullptr);
    // Closed before the check, so that the memory raster is released on failure too.
    GDALClose(memory);
    if (copy == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    GDALClose(copy);
}

void writeAsciiGrid(const std::string& path, const RasterGrid& grid,
                    const std::vector<float>& values, double nodata) {
    // The ASCII grid driver only copies; build the raster in memory first.
    GDALDatasetH memory = createOnDriver("MEM", "", grid, GDT_Float32, 1);
    fill(memory, grid, values, &nodata);
    // Three decimals keep heights in metres to the millimetre: 1234.5679 is written as 1234.568.
    const char* options[] = {"DECIMAL_PRECISION=3", nullptr};
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("AAIGrid"), path.c_str(), memory, FALSE,
                                       const_cast<char**>(options), nullptr, nullptr);
    GDALClose(memory);
    if (copy == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    GDALClose(copy);
}

void writeHgt(const std::string& path, const std::vector<float>& values) {
    if (values.size() != std::size_t{3601} * 3601 && values.size() != std::size_t{1201} * 1201) {
        throw std::runtime_error("an SRTM tile has 3601 x 3601 or 1201 x 1201 samples");
    }
    std::vector<char> bytes(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Rounds to the nearest whole number; heights must fit in 16 signed bits.
        const auto sample =
            static_cast<std::int16_t>(std::isnan(values[i]) ? -32768 : std::lround(values[i]));
        // Splitting an unsigned value keeps sign bits out of the shift. A height of 1235 is 0x04D3
        // and becomes the bytes 04 D3; a void becomes 80 00.
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes[2 * i] = static_cast<char>(bits >> 8);
        bytes[2 * i + 1] = static_cast<char>(bits & 0xFF);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that failed to open also ends up here, since the write then does nothing and the
    // stream stays failed.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace maptest

namespace maptest {

// The header holds only the outer edges and the counts, so the grid must be north-up: the
// transform's rotation terms are not written.
void writeGrassAscii(const std::string& path, const RasterGrid& grid,
                     const std::vector<float>& values, double nodata) {
    const auto& t = grid.transform;
    std::ofstream out(path);
    // Seventeen digits bring a double back unchanged, so the edges keep their exact place; the
    // nine set below do the same for float heights.
    out.precision(17);
    out << "north: " << t[3] << "\nsouth: " << t[3] + t[5] * grid.height
        << "\neast: " << t[0] + t[1] * grid.width << "\nwest: " << t[0] << "\nrows: " << grid.height
        << "\ncols: " << grid.width << "\nnull: " << nodata << "\n";
    out.precision(9);
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            const float v = values[static_cast<std::size_t>(r) * grid.width + c];
            out << (std::isnan(v) ? nodata : v) << (c + 1 < grid.width ? " " : "\n");
        }
    }
    OGRSpatialReferenceH srs = makeSrs(grid.srs);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    // Replaces the extension, so dem.asc gets dem.prj beside it; the path needs one.
    const std::string prj = path.substr(0, path.rfind('.')) + ".prj";
    std::ofstream(prj) << wkt;
    // GDAL allocated the text, so it has to be freed with GDAL's own function.
    CPLFree(wkt);
    OSRRelease(srs);
}

} // namespace maptest
