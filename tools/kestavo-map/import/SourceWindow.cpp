#include "import/SourceWindow.h"

#include "cli/Errors.h"
#include "import/LocalGrid.h"
#include "import/RasterFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestavo::map {
namespace {

// Points per side of the lattice whose image in the raster bounds the window; the map's edges
// curve gently in any raster's coordinates, and the margin takes up the rest.
constexpr int latticeSide = 17;
constexpr double marginPixels = 4.0;
constexpr double marginFraction = 0.02;
// Enough pixels to resample well from (about two per map sample a side), within sane memory.
constexpr double minReadPixels = 4.0 * 1024 * 1024;
constexpr double maxReadPixels = 64.0 * 1024 * 1024;

} // namespace

SourceWindow findSourceWindow(const RasterFile& raster, const LocalGrid& grid) {
    const std::array<double, 6>& mapToPixel = raster.mapToPixel();
    const SpatialReference rasterSrs = cloneWithGisAxisOrder(GDALGetSpatialRef(raster.dataset()));
    const Transformation toRaster =
        makeTransformation(grid.srs.get(), rasterSrs.get(), "the map grid");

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
    double minColumn = INFINITY, maxColumn = -INFINITY, minRow = INFINITY, maxRow = -INFINITY;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        if (ok[k] == 0 || !std::isfinite(xs[k]) || !std::isfinite(ys[k])) {
            continue;
        }
        const double column = mapToPixel[0] + mapToPixel[1] * xs[k] + mapToPixel[2] * ys[k];
        const double row = mapToPixel[3] + mapToPixel[4] * xs[k] + mapToPixel[5] * ys[k];
        minColumn = std::min(minColumn, column);
        maxColumn = std::max(maxColumn, column);
        minRow = std::min(minRow, row);
        maxRow = std::max(maxRow, row);
    }
    if (!(minColumn <= maxColumn && minRow <= maxRow)) {
        throw MapError("cannot place the map on " + raster.path() + ": " + lastGdalError());
    }
    const double margin =
        marginPixels + marginFraction * std::max(maxColumn - minColumn, maxRow - minRow);
    auto clampTo = [](double v, int limit) {
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    SourceWindow window;
    window.column = clampTo(std::floor(minColumn - margin), raster.width());
    window.row = clampTo(std::floor(minRow - margin), raster.height());
    window.width = clampTo(std::ceil(maxColumn + margin), raster.width()) - window.column;
    window.height = clampTo(std::ceil(maxRow + margin), raster.height()) - window.row;
    if (window.width <= 0 || window.height <= 0) {
        throw MapError(raster.path() + " does not reach into the map");
    }
    const double wanted =
        std::clamp(4.0 * grid.size * static_cast<double>(grid.size), minReadPixels, maxReadPixels);
    const double pixels = static_cast<double>(window.width) * window.height;
    window.step = std::max(1, static_cast<int>(std::ceil(std::sqrt(pixels / wanted))));
    return window;
}

} // namespace kestavo::map
