/*
 * Finds, for the centre of each map sample, which source pixel lies under it, and answers two
 * questions from that without resampling any heights. One shared walk builds the transformation,
 * runs it backwards from map to source a row at a time, and hands each sample it could place to a
 * callback. The callbacks differ in what they test: one counts samples known on both sides, the
 * other looks for NaN heights well inside the raster. Both must do their own bounds checks, since
 * the walk may report pixels outside the source.
 */
#include "import/NearestCoverage.h"

#include "cli/Errors.h"

#include <gdal_alg.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace kestavo::map {
namespace {

struct ExactFreer {
    void operator()(void* transformer) const { GDALDestroyGenImgProjTransformer(transformer); }
};
struct ApproxFreer {
    void operator()(void* transformer) const { GDALDestroyApproxTransformer(transformer); }
};

// Calls visit(sample, column, row) with the source pixel under the centre of every map sample
// the transformation reaches, rounded as GDAL's nearest-neighbour kernel rounds (possibly off
// the source).
template <typename Visit>
void visitPixelsUnderSamples(GDALDatasetH source, GDALDatasetH map, double errorThreshold,
                             double centreLongitude, Visit visit) {
    char centre[64];
    // 17 significant digits carry a double through text unchanged, so the longitude reaches GDAL
    // exactly.
    std::snprintf(centre, sizeof centre, "CENTER_LONG=%.17g", centreLongitude);
    const char* options[] = {centre, nullptr};
    std::unique_ptr<void, ExactFreer> exact(GDALCreateGenImgProjTransformer2(
        source, map, std::isfinite(centreLongitude) ? const_cast<char**>(options) : nullptr));
    if (!exact) {
        throw MapError("cannot transform the map's samples onto the raster: " + lastGdalError());
    }
    // As the warper does: exact when no error is allowed.
    std::unique_ptr<void, ApproxFreer> approx(
        errorThreshold > 0.0
            ? GDALCreateApproxTransformer(GDALGenImgProjTransform, exact.get(), errorThreshold)
            : nullptr);
    // The approximating transformer calls through `exact`, which is declared first so that it is
    // destroyed last.
    const GDALTransformerFunc transform = approx ? GDALApproxTransform : GDALGenImgProjTransform;
    void* const transformer = approx ? approx.get() : exact.get();
    const int columns = GDALGetRasterXSize(map);
    const int rows = GDALGetRasterYSize(map);
    std::vector<double> x(static_cast<std::size_t>(columns));
    std::vector<double> y(x.size());
    std::vector<double> z(x.size());
    std::vector<int> done(x.size());
    for (int row = 0; row < rows; ++row) {
        // The transformation overwrites the arrays with its results, so all three are refilled for
        // each row. Adding 0.5 moves from a sample's corner to its centre.
        for (int column = 0; column < columns; ++column) {
            x[column] = column + 0.5;
            y[column] = row + 0.5;
            z[column] = 0.0;
        }
        // TRUE asks for destination to source, here map to raster. Its overall result is not used,
        // since `done` tells which points succeeded.
        transform(transformer, TRUE, columns, x.data(), y.data(), z.data(), done.data());
        const std::size_t first = static_cast<std::size_t>(row) * columns;
        for (int column = 0; column < columns; ++column) {
            if (done[column] != 0) {
                // The small nudge keeps rounding noise from dropping a pixel: 6.99999999999
                // becomes 7, not 6.
                visit(first + column, std::floor(x[column] + 1e-10), std::floor(y[column] + 1e-10));
            }
        }
    }
}

} // namespace

std::size_t countKnownUnderSamples(GDALDatasetH source,
                                   const std::vector<unsigned char>& sourceKnown, GDALDatasetH map,
                                   const std::vector<unsigned char>& mapKnown,
                                   double errorThreshold, double centreLongitude) {
    const int width = GDALGetRasterXSize(source);
    const int height = GDALGetRasterYSize(source);
    std::size_t count = 0;
    visitPixelsUnderSamples(
        source, map, errorThreshold, centreLongitude, [&](std::size_t i, double px, double py) {
            // The bounds are tested as doubles before the casts, as a negative value cannot be
            // turned into an index. In a source 100 wide, px 3 and py 2 give mask entry 203.
            if (mapKnown[i] != 0 && px >= 0.0 && py >= 0.0 && px < width && py < height &&
                sourceKnown[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)] !=
                    0) {
                ++count;
            }
        });
    return count;
}

bool nanOnTheRaster(GDALDatasetH source, GDALDatasetH map, const std::vector<float>& heights,
                    double errorThreshold, double centreLongitude) {
    const int width = GDALGetRasterXSize(source);
    const int height = GDALGetRasterYSize(source);
    bool found = false;
    // A pixel in from the edges, so that a sample the warper placed just off the raster is no
    // false alarm; a NaN's kernel reaches further than that.
    visitPixelsUnderSamples(
        source, map, errorThreshold, centreLongitude, [&](std::size_t i, double px, double py) {
            // With a width of 100, px from 1 to 98 counts, and columns 0 and 99 do not. A raster
            // under 3 pixels either way therefore never reports a NaN.
            found = found || (std::isnan(heights[i]) && px >= 1.0 && py >= 1.0 &&
                              px < width - 1.0 && py < height - 1.0);
        });
    return found;
}

} // namespace kestavo::map
