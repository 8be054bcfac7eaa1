#include "import/GeoImport.h"

#include "cli/Errors.h"
#include "import/FilledSource.h"
#include "import/RasterFile.h"

namespace kestavo::map {
namespace {

struct WarpOptionsFreer {
    void operator()(GDALWarpAppOptions* options) const { GDALWarpAppOptionsFree(options); }
};

} // namespace

HeightGrid importGeoreferenced(const RasterFile& raster, const MapCentre& centre, int size) {
    const LocalGrid grid = makeLocalGrid(raster, centre, size);
    GdalDataset source = readFilledSource(raster, grid);

    GdalDataset map = createMemoryRaster(size, size, GDT_Float32);
    GDALSetGeoTransform(map.get(), const_cast<double*>(grid.transform.data()));
    GDALSetSpatialRef(map.get(), grid.srs.get());
    // Reprojection, window and resampling in one call; what the source does not reach keeps
    // the initial 0, sea level.
    const char* args[] = {
        "-r", "bilinear", "-wo", "INIT_DEST=0", "-multi", "-wo", "NUM_THREADS=ALL_CPUS",
        "-q", nullptr};
    std::unique_ptr<GDALWarpAppOptions, WarpOptionsFreer> options(
        GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr));
    GDALDatasetH sources[] = {source.get()};
    int usageError = 0;
    if (!options ||
        GDALWarp(nullptr, map.get(), 1, sources, options.get(), &usageError) == nullptr) {
        throw MapError("cannot resample " + raster.path() + ": " + lastGdalError());
    }

    HeightGrid heights;
    heights.size = size;
    heights.heights.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    if (GDALRasterIO(GDALGetRasterBand(map.get(), 1), GF_Read, 0, 0, size, size,
                     heights.heights.data(), size, size, GDT_Float32, 0, 0) != CE_None) {
        throw MapError("cannot read the resampled map: " + lastGdalError());
    }
    return heights;
}

} // namespace kestavo::map
