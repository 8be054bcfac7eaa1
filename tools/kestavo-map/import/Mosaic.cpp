#include "import/Mosaic.h"

#include "cli/Errors.h"
#include "import/CoordinateSystem.h"
#include "import/FilledSource.h"

#include <cpl_error.h>

#include <cstring>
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
    OGRSpatialReferenceH firstSrs = GDALGetSpatialRef(first.dataset());
    OGRSpatialReferenceH tileSrs = GDALGetSpatialRef(tile.dataset());
    if (!sameCoordinateSystem(firstSrs, tileSrs)) {
        const auto [tileName, firstName] = describeBoth(tileSrs, firstSrs);
        throw MapError(tile.path() + " is in " + tileName + ", another coordinate system than " +
                       first.path() + "'s " + firstName + "; the inputs must share one");
    }
    if (GDALGetRasterScale(first.band(), nullptr) != GDALGetRasterScale(tile.band(), nullptr) ||
        GDALGetRasterOffset(first.band(), nullptr) != GDALGetRasterOffset(tile.band(), nullptr) ||
        first.heightUnit().metres != tile.heightUnit().metres) {
        throw MapError(tile.path() + " holds its heights in another unit or scale than " +
                       first.path() + "; the inputs must agree");
    }
}

// GDAL's mosaic leaves out a tile it cannot take with only a warning; here that is an error.
void CPL_STDCALL noteSkippedTile(CPLErr, CPLErrorNum, const char* message) {
    auto* skipped = static_cast<std::string*>(CPLGetErrorHandlerUserData());
    if (skipped->empty() && std::strstr(message, "Skipping") != nullptr) {
        *skipped = message;
    }
}

// Limit on the pixels of tiles converted in memory: 1 GB of floats.
constexpr double maxConvertedPixels = 256.0 * 1024 * 1024;

// A float copy of the tile in memory, its voids marked as before: by its nodata value, or by
// -32768 in a 16-bit tile that declares none.
GdalDataset convertToFloat(const RasterFile& tile) {
    if (static_cast<double>(tile.width()) * tile.height() > maxConvertedPixels) {
        throw MapError(
            tile.path() + " is too large to combine with tiles of another sample type (" +
            GDALGetDataTypeName(GDALGetRasterDataType(tile.band())) + "); give tiles of one type");
    }
    int hasNodata = 0;
    GDALGetRasterNoDataValue(tile.band(), &hasNodata);
    std::vector<const char*> args = {"-of", "MEM", "-ot", "Float32"};
    if (hasNodata == 0 && GDALGetRasterDataType(tile.band()) == GDT_Int16) {
        args.insert(args.end(), {"-a_nodata", "-32768"});
    }
    args.push_back(nullptr);
    std::unique_ptr<GDALTranslateOptions, TranslateOptionsFreer> options(
        GDALTranslateOptionsNew(const_cast<char**>(args.data()), nullptr));
    int usageError = 0;
    GdalDataset copy(options ? GDALTranslate("", tile.dataset(), options.get(), &usageError)
                             : nullptr);
    if (!copy) {
        throw MapError("cannot read " + tile.path() + ": " + lastGdalError());
    }
    GDALSetRasterColorInterpretation(GDALGetRasterBand(copy.get(), 1), GCI_Undefined);
    return copy;
}

} // namespace

RasterFile buildMosaic(const std::vector<RasterFile>& tiles) {
    for (const RasterFile& tile : tiles) {
        checkAlike(tiles.front(), tile);
    }
    const GDALDataType type = GDALGetRasterDataType(tiles.front().band());
    const GDALColorInterp colour = GDALGetRasterColorInterpretation(tiles.front().band());
    bool alike = type == GDT_Int16 || type == GDT_Float32 || type == GDT_Float64;
    for (const RasterFile& tile : tiles) {
        alike = alike && GDALGetRasterDataType(tile.band()) == type &&
                GDALGetRasterColorInterpretation(tile.band()) == colour;
    }
    // GDAL's mosaic leaves out tiles of another sample type or colour interpretation than the
    // first (an .hgt tile is "undefined", a GeoTIFF "gray"); such tiles are converted to floats
    // in memory first.
    std::vector<GdalDataset> converted;
    std::vector<GDALDatasetH> datasets;
    for (const RasterFile& tile : tiles) {
        if (alike) {
            datasets.push_back(tile.dataset());
        } else {
            converted.push_back(convertToFloat(tile));
            datasets.push_back(converted.back().get());
        }
    }
    // Each tile's own nodata value marks its voids; where no tile reaches is a void too: -32768
    // among 16-bit tiles (as SRTM has it), NaN among others.
    const char* args[] = {"-resolution", "highest",
                          "-r",          "nearest",
                          "-vrtnodata",  alike && type == GDT_Int16 ? "-32768" : "nan",
                          nullptr};
    std::unique_ptr<GDALBuildVRTOptions, BuildVrtOptionsFreer> options(
        GDALBuildVRTOptionsNew(const_cast<char**>(args), nullptr));
    int usageError = 0;
    std::string skipped;
    CPLPushErrorHandlerEx(noteSkippedTile, &skipped);
    GdalDataset mosaic(options ? GDALBuildVRT("", static_cast<int>(datasets.size()),
                                              datasets.data(), nullptr, options.get(), &usageError)
                               : nullptr);
    CPLPopErrorHandler();
    if (!skipped.empty()) {
        throw MapError("cannot put the inputs together: " + skipped);
    }
    if (!mosaic || GDALGetRasterCount(mosaic.get()) != 1) {
        throw MapError("cannot put the inputs together: " + lastGdalError());
    }
    GDALRasterBandH band = GDALGetRasterBand(mosaic.get(), 1);
    GDALSetRasterScale(band, GDALGetRasterScale(tiles.front().band(), nullptr));
    GDALSetRasterOffset(band, GDALGetRasterOffset(tiles.front().band(), nullptr));
    return RasterFile(std::move(mosaic), "the mosaic of the inputs", tiles.front().heightUnit(),
                      std::move(converted));
}

} // namespace kestavo::map
