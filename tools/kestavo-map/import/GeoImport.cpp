#include "import/GeoImport.h"

#include "cli/Errors.h"
#include "import/FilledSource.h"
#include "import/MembraneFill.h"
#include "import/MemoryRaster.h"
#include "import/RasterFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace kestavo::map {
namespace {

struct WarpOptionsFreer {
    void operator()(GDALWarpAppOptions* options) const { GDALWarpAppOptionsFree(options); }
};

// A raster on the map's grid over `values`.
GdalDataset makeMapRaster(const LocalGrid& grid, void* values, GDALDataType type) {
    GdalDataset map = wrapInMemoryRaster(values, grid.size, grid.size, type);
    GDALSetGeoTransform(map.get(), const_cast<double*>(grid.transform.data()));
    GDALSetSpatialRef(map.get(), grid.srs.get());
    return map;
}

// Reprojection, window and resampling in one call; what the source does not reach keeps
// `init`. GDAL's warper approximates the transformation to within a threshold counted in source
// pixels (an eighth by default, over 100 m on the ground for 30 arc-second data); the source's
// own threshold keeps every sample well within an eighth of a map sample of its place. A
// latitude/longitude source's longitudes are taken around its centre, which may lie past 180.
void warp(const FilledSource& source, GDALDatasetH from, GDALDatasetH map,
          const std::string& resampling, const char* init, const std::string& path) {
    char threshold[64];
    std::snprintf(threshold, sizeof threshold, "%.17g", source.errorThreshold);
    char centreLongitude[64];
    std::snprintf(centreLongitude, sizeof centreLongitude, "CENTER_LONG=%.17g",
                  source.centreLongitude);
    std::vector<const char*> args = {"-r",  resampling.c_str(),     "-wo", init,      "-multi",
                                     "-wo", "NUM_THREADS=ALL_CPUS", "-et", threshold, "-q"};
    if (std::isfinite(source.centreLongitude)) {
        args.insert(args.end(), {"-to", centreLongitude});
    }
    args.push_back(nullptr);
    std::unique_ptr<GDALWarpAppOptions, WarpOptionsFreer> options(
        GDALWarpAppOptionsNew(const_cast<char**>(args.data()), nullptr));
    GDALDatasetH sources[] = {from};
    int usageError = 0;
    if (!options || GDALWarp(nullptr, map, 1, sources, options.get(), &usageError) == nullptr) {
        throw MapError("cannot resample " + path + ": " + lastGdalError());
    }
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
    const FilledSource source = readFilledSource(raster, grid, options.seaBeyond);
    const std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);

    GeoImport result;
    result.heights.size = size;
    // The warper leaves blocks of the map that the source does not reach untouched, so NaN must
    // be there before it starts.
    result.heights.heights.assign(count, std::numeric_limits<float>::quiet_NaN());
    {
        GdalDataset map = makeMapRaster(grid, result.heights.heights.data(), GDT_Float32);
        GDALSetRasterNoDataValue(GDALGetRasterBand(map.get(), 1),
                                 std::numeric_limits<double>::quiet_NaN());
        warp(source, source.heights.get(), map.get(), options.resampling, "INIT_DEST=NO_DATA",
             raster.path());
    }
    std::vector<unsigned char> known(count);
    for (std::size_t i = 0; i < count; ++i) {
        known[i] = std::isfinite(result.heights.heights[i]) ? 1 : 0;
    }
    std::size_t covered = 0;
    if (source.known) {
        // Voids and the land beyond were filled before resampling; only the count tells them
        // apart now.
        std::vector<unsigned char> mask(count, 0);
        {
            GdalDataset knownMap = makeMapRaster(grid, mask.data(), GDT_Byte);
            warp(source, source.known.get(), knownMap.get(), "nearest", "INIT_DEST=0",
                 raster.path());
        }
        for (std::size_t i = 0; i < count; ++i) {
            covered += known[i] != 0 && mask[i] != 0 ? 1 : 0;
        }
    } else {
        for (const unsigned char k : known) {
            covered += k;
        }
    }
    result.covered = static_cast<double>(covered) / static_cast<double>(count);

    if (std::find(known.begin(), known.end(), 0) == known.end()) {
        return result;
    }
    // Nothing is warped beyond a coast with sea beyond it, or where the transformation itself
    // fails (around a pole, say).
    if (options.seaBeyond) {
        for (std::size_t i = 0; i < known.size(); ++i) {
            if (known[i] == 0) {
                result.heights.heights[i] = 0.0f;
            }
        }
    } else {
        fillMembrane(result.heights.heights, size, size, known);
    }
    return result;
}

} // namespace kestavo::map
