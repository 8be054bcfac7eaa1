/*
 * Joins several georeferenced height tiles into one virtual raster that the rest of the tool can
 * read like a single file. buildMosaic compares each tile with the first and throws a MapError at
 * the first mismatch, then has GDAL build the mosaic from the already open datasets. Scale, offset
 * and unit are copied onto the result last, once the mosaic is known to exist.
 */
#include "Mosaic.h"

#include "Errors.h"

#include <memory>

namespace kestavo::map {
namespace {

struct BuildVrtOptionsFreer {
    void operator()(GDALBuildVRTOptions* options) const { GDALBuildVRTOptionsFree(options); }
};

// GDAL's mosaic would leave out a tile in another coordinate system with only a warning, and
// would mix heights in other units or scales.
void checkAlike(const RasterFile& first, const RasterFile& tile) {
    if (!tile.georeferenced()) {
        throw MapError(tile.path() +
                       " has no coordinate system; several inputs must be georeferenced tiles");
    }
    if (OSRIsSame(GDALGetSpatialRef(first.dataset()), GDALGetSpatialRef(tile.dataset())) == 0) {
        throw MapError(tile.path() + " is in another coordinate system than " + first.path() +
                       "; the inputs must share one");
    }
    // Kept as a std::string so that the comparison below is between texts, not between two char
    // pointers.
    const std::string firstUnit = GDALGetRasterUnitType(first.band());
    if (GDALGetRasterScale(first.band(), nullptr) != GDALGetRasterScale(tile.band(), nullptr) ||
        GDALGetRasterOffset(first.band(), nullptr) != GDALGetRasterOffset(tile.band(), nullptr) ||
        firstUnit != GDALGetRasterUnitType(tile.band())) {
        throw MapError(tile.path() + " holds its heights in another unit or scale than " +
                       first.path() + "; the inputs must agree");
    }
}

} // namespace

// Needs at least one tile, since the first is the yardstick for the others. It is also compared
// with itself, which is how a first tile without a coordinate system is caught.
RasterFile buildMosaic(const std::vector<RasterFile>& tiles) {
    std::vector<GDALDatasetH> datasets;
    for (const RasterFile& tile : tiles) {
        checkAlike(tiles.front(), tile);
        datasets.push_back(tile.dataset());
    }
    // Each tile's own nodata value marks its voids; where no tile reaches stays NaN.
    const char* args[] = {"-resolution", "highest", "-ot",     "Float32", "-vrtnodata",
                          "nan",         "-r",      "nearest", nullptr};
    std::unique_ptr<GDALBuildVRTOptions, BuildVrtOptionsFreer> options(
        GDALBuildVRTOptionsNew(const_cast<char**>(args), nullptr));
    int usageError = 0;
    // When the options could not be made, the build is skipped and mosaic stays null, so both
    // failures end in the one MapError below.
    GdalDataset mosaic(options ? GDALBuildVRT("", static_cast<int>(datasets.size()),
                                              datasets.data(), nullptr, options.get(), &usageError)
                               : nullptr);
    if (!mosaic) {
        throw MapError("cannot put the inputs together: " + lastGdalError());
    }
    GDALRasterBandH band = GDALGetRasterBand(mosaic.get(), 1);
    // The first tile can speak for all of them here: checkAlike has let only equal scales, offsets
    // and units through.
    GDALSetRasterScale(band, GDALGetRasterScale(tiles.front().band(), nullptr));
    GDALSetRasterOffset(band, GDALGetRasterOffset(tiles.front().band(), nullptr));
    GDALSetRasterUnitType(band, GDALGetRasterUnitType(tiles.front().band()));
    return RasterFile(std::move(mosaic), "the mosaic of the inputs");
}

} // namespace kestavo::map
