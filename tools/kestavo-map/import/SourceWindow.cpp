#include "import/SourceWindow.h"

#include "cli/Errors.h"
#include "import/LocalGrid.h"
#include "import/RasterFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestavo::map {
namespace {

// Points per side of the lattice whose image in the raster bounds the window; the map's edges
// curve gently in any raster's coordinates, and the margin takes up the rest.
constexpr int latticeSide = 17;
constexpr double marginPixels = 2.0;
constexpr double marginFraction = 0.005;
// The widest reach of a resampling kernel (lanczos), in pixels of the copy or, when the copy is
// coarser than the map, in map samples.
constexpr double kernelReach = 3.0;
// Enough pixels to resample well from (about two per map sample a side), within sane memory.
constexpr double minReadPixels = 4.0 * 1024 * 1024;
constexpr double maxReadPixels = 64.0 * 1024 * 1024;
// How far from its true place a map sample may be computed, as a share of the spacing between
// samples. GDAL's warper checks its approximation only halfway along each stretch, so this is
// kept well inside an eighth of a sample; even so, on a whole map, it costs about a tenth
// more time than GDAL's default, where transforming every sample exactly costs six times as
// much.
constexpr double placementError = 1.0 / 64.0;

struct PixelPoint {
    double column;
    double row;
};

// The map's lattice in the raster's pixels, row after row. A latitude/longitude raster's
// longitudes are kept within half a turn of the centre's, so a raster from 0 to 360 and a map
// across the antimeridian both get one unbroken window.
std::vector<PixelPoint> latticeInRaster(const RasterFile& raster, const LocalGrid& grid,
                                        OGRSpatialReferenceH rasterSrs) {
    const Transformation toRaster = makeTransformation(grid.srs.get(), rasterSrs, "the map grid");
    std::vector<double> xs;
    std::vector<double> ys;
    const double lo = grid.transform[0];
    const double hi = grid.transform[0] + grid.transform[1] * grid.size;
    for (int i = 0; i < latticeSide; ++i) {
        for (int j = 0; j < latticeSide; ++j) {
            xs.push_back(lo + (hi - lo) * j / (latticeSide - 1));
            ys.push_back(lo + (hi - lo) * i / (latticeSide - 1));
        }
    }
    std::vector<int> ok(xs.size());
    OCTTransformEx(toRaster.get(), static_cast<int>(xs.size()), xs.data(), ys.data(), nullptr,
                   ok.data());
    const bool geographic = OSRIsGeographic(rasterSrs) != 0;
    const std::array<double, 6>& mapToPixel = raster.mapToPixel();
    std::vector<PixelPoint> points;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        if (ok[k] == 0 || !std::isfinite(xs[k]) || !std::isfinite(ys[k])) {
            points.push_back({NAN, NAN});
            continue;
        }
        double x = xs[k];
        if (geographic) {
            x += 360.0 * std::round((grid.rasterX - x) / 360.0);
        }
        points.push_back({mapToPixel[0] + mapToPixel[1] * x + mapToPixel[2] * ys[k],
                          mapToPixel[3] + mapToPixel[4] * x + mapToPixel[5] * ys[k]});
    }
    return points;
}

// The fewest and the most raster pixels one map sample spans in any direction: the singular
// values of the map-to-raster Jacobian, from differences across the lattice.
struct PixelsPerSample {
    double fewest = std::numeric_limits<double>::infinity();
    double most = 0.0;
};

PixelsPerSample pixelsPerSample(const std::vector<PixelPoint>& points, int size) {
    const double samples = static_cast<double>(size) / (latticeSide - 1);
    PixelsPerSample result;
    for (int i = 0; i + 1 < latticeSide; ++i) {
        for (int j = 0; j + 1 < latticeSide; ++j) {
            const std::size_t k = static_cast<std::size_t>(i) * latticeSide + j;
            const PixelPoint& p = points[k];
            const PixelPoint& east = points[k + 1];
            const PixelPoint& south = points[k + latticeSide];
            const double a = (east.column - p.column) / samples;
            const double b = (south.column - p.column) / samples;
            const double c = (east.row - p.row) / samples;
            const double d = (south.row - p.row) / samples;
            if (!std::isfinite(a + b + c + d)) {
                continue;
            }
            const double frobenius = a * a + b * b + c * c + d * d;
            const double determinant = std::fabs(a * d - b * c);
            const double largest = std::sqrt(
                0.5 * (frobenius + std::sqrt(std::max(0.0, frobenius * frobenius -
                                                               4.0 * determinant * determinant))));
            result.most = std::max(result.most, largest);
            result.fewest = std::min(result.fewest, largest > 0.0 ? determinant / largest : 0.0);
        }
    }
    return result;
}

// The number of columns after which a latitude/longitude raster repeats, when it goes all
// round the Earth; 0 otherwise.
int repeatPeriod(const RasterFile& raster, OGRSpatialReferenceH rasterSrs) {
    const std::array<double, 6>& t = raster.pixelToMap();
    if (OSRIsGeographic(rasterSrs) == 0 || t[2] != 0.0 || t[4] != 0.0 || t[1] == 0.0) {
        return 0;
    }
    const double columns = 360.0 / std::fabs(t[1]);
    const double period = std::round(columns);
    if (std::fabs(columns - period) > 1e-6 * period || raster.width() < period) {
        return 0;
    }
    return static_cast<int>(period);
}

} // namespace

double fullResolutionThreshold(const SourceWindow& window) {
    return placementError * window.pixelsPerSample;
}

SourceWindow findSourceWindow(const RasterFile& raster, const LocalGrid& grid) {
    const SpatialReference rasterSrs = cloneWithGisAxisOrder(GDALGetSpatialRef(raster.dataset()));
    const std::vector<PixelPoint> points = latticeInRaster(raster, grid, rasterSrs.get());
    double minColumn = INFINITY, maxColumn = -INFINITY, minRow = INFINITY, maxRow = -INFINITY;
    for (const PixelPoint& p : points) {
        if (std::isfinite(p.column) && std::isfinite(p.row)) {
            minColumn = std::min(minColumn, p.column);
            maxColumn = std::max(maxColumn, p.column);
            minRow = std::min(minRow, p.row);
            maxRow = std::max(maxRow, p.row);
        }
    }
    const PixelsPerSample perSample = pixelsPerSample(points, grid.size);
    if (!(minColumn <= maxColumn && minRow <= maxRow) || !(perSample.fewest > 0.0)) {
        throw MapError("cannot place the map on " + raster.path() + ": " + lastGdalError());
    }
    SourceWindow window;
    window.period = repeatPeriod(raster, rasterSrs.get());
    const bool overlaps = window.period > 0 ? minRow < raster.height() && maxRow > 0.0
                                            : minColumn < raster.width() && maxColumn > 0.0 &&
                                                  minRow < raster.height() && maxRow > 0.0;
    if (!overlaps) {
        throw MapError(raster.path() + " does not reach into the map");
    }
    const double extent = std::max(maxColumn - minColumn, maxRow - minRow);
    const double wanted =
        std::clamp(4.0 * grid.size * static_cast<double>(grid.size), minReadPixels, maxReadPixels);
    const double footprint =
        (maxColumn - minColumn + 2.0 * kernelReach) * (maxRow - minRow + 2.0 * kernelReach);
    window.step = std::max(1, static_cast<int>(std::ceil(std::sqrt(footprint / wanted))));
    // A kernel reaches kernelReach pixels of the copy, or as many map samples when the copy is
    // finer than the map and the kernel widens to average over it.
    const double reach =
        window.step * kernelReach * std::max(1.0, perSample.most / window.step) + marginPixels;
    const double margin = reach + marginFraction * extent;
    window.column = static_cast<int>(std::floor(minColumn - margin));
    window.row = static_cast<int>(std::floor(minRow - margin));
    window.width = static_cast<int>(std::ceil(maxColumn + margin)) - window.column;
    window.height = static_cast<int>(std::ceil(maxRow + margin)) - window.row;
    window.errorThreshold = placementError * perSample.fewest / window.step;
    window.pixelsPerSample = perSample.fewest;
    window.centreLongitude = std::numeric_limits<double>::quiet_NaN();
    if (OSRIsGeographic(rasterSrs.get()) != 0) {
        const std::array<double, 6>& t = raster.pixelToMap();
        window.centreLongitude = t[0] + t[1] * (window.column + window.width / 2.0) +
                                 t[2] * (window.row + window.height / 2.0);
    }
    return window;
}

} // namespace kestavo::map
