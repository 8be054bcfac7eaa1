#include "import/GeoImport.h"

#include "cli/Errors.h"
#include "import/FilledSource.h"
#include "import/MembraneFill.h"
#include "import/RasterFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestavo::map {
namespace {

struct WarpOptionsFreer {
    void operator()(GDALWarpAppOptions* options) const { GDALWarpAppOptionsFree(options); }
};

// A raster on the map's grid, NaN where nothing is warped into it.
GdalDataset makeMapRaster(const LocalGrid& grid, GDALDataType type) {
    GdalDataset map = createMemoryRaster(grid.size, grid.size, type);
    GDALSetGeoTransform(map.get(), const_cast<double*>(grid.transform.data()));
    GDALSetSpatialRef(map.get(), grid.srs.get());
    return map;
}

// Reprojection, window and resampling in one call; what the source does not reach keeps
// `init`.
void warp(GDALDatasetH source, GDALDatasetH map, const std::string& resampling, const char* init,
          const std::string& path) {
    const char* args[] = {"-r",  resampling.c_str(),     "-wo", init,   "-multi",
                          "-wo", "NUM_THREADS=ALL_CPUS", "-q",  nullptr};
    std::unique_ptr<GDALWarpAppOptions, WarpOptionsFreer> options(
        GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr));
    GDALDatasetH sources[] = {source};
    int usageError = 0;
    if (!options || GDALWarp(nullptr, map, 1, sources, options.get(), &usageError) == nullptr) {
        throw MapError("cannot resample " + path + ": " + lastGdalError());
    }
}

template <typename T> std::vector<T> readAll(GDALDatasetH map, int size, GDALDataType type) {
    std::vector<T> values(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    if (GDALRasterIO(GDALGetRasterBand(map, 1), GF_Read, 0, 0, size, size, values.data(), size,
                     size, type, 0, 0) != CE_None) {
        throw MapError("cannot read the resampled map: " + lastGdalError());
    }
    return values;
}

} // namespace

const std::vector<std::string>& resamplingMethods() {
    // GDAL's "sum" and "rms" are left out: they make no heights.
    static const std::vector<std::string> names = {"nearest", "bilinear", "cubic", "cubicspline",
                                                   "lanczos", "average",  "mode",  "min",
                                                   "max",     "med",      "q1",    "q3"};
    return names;
}

GeoImport importGeoreferenced(const RasterFile& raster, const MapCentre& centre, int size,
                              const GeoImportOptions& options) {
    const LocalGrid grid = makeLocalGrid(raster, centre, size);
    const FilledSource source = readFilledSource(raster, grid);

    GdalDataset map = makeMapRaster(grid, GDT_Float32);
    // The warper leaves blocks of the map that the source does not reach untouched, so NaN must
    // be there before it starts.
    GDALRasterBandH band = GDALGetRasterBand(map.get(), 1);
    GDALSetRasterNoDataValue(band, std::numeric_limits<double>::quiet_NaN());
    if (GDALFillRaster(band, std::numeric_limits<double>::quiet_NaN(), 0.0) != CE_None) {
        throw MapError("cannot prepare the map: " + lastGdalError());
    }
    warp(source.heights.get(), map.get(), options.resampling, "INIT_DEST=NO_DATA", raster.path());
    GeoImport result;
    result.heights.size = size;
    result.heights.heights = readAll<float>(map.get(), size, GDT_Float32);
    std::vector<unsigned char> known(result.heights.heights.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
        known[i] = std::isfinite(result.heights.heights[i]) ? 1 : 0;
    }
    std::vector<unsigned char> onData = known;
    if (source.known) {
        // Voids were filled before resampling; only the count tells them apart now.
        GdalDataset knownMap = makeMapRaster(grid, GDT_Byte);
        warp(source.known.get(), knownMap.get(), "nearest", "INIT_DEST=0", raster.path());
        const std::vector<unsigned char> mask =
            readAll<unsigned char>(knownMap.get(), size, GDT_Byte);
        for (std::size_t i = 0; i < onData.size(); ++i) {
            onData[i] = onData[i] != 0 && mask[i] != 0 ? 1 : 0;
        }
    }
    std::size_t covered = 0;
    for (const unsigned char k : onData) {
        covered += k;
    }
    result.covered = static_cast<double>(covered) / static_cast<double>(onData.size());

    if (std::find(known.begin(), known.end(), 0) == known.end()) {
        return result;
    }
    if (options.seaBeyond) {
        for (std::size_t i = 0; i < known.size(); ++i) {
            if (known[i] == 0) {
                result.heights.heights[i] = 0.0f;
            }
        }
    } else {
        // The same membrane as in the voids, now at the map's resolution: the land goes on from
        // the data's edge with no cliff.
        fillMembrane(result.heights.heights, size, size, known);
    }
    return result;
}

} // namespace kestavo::map
