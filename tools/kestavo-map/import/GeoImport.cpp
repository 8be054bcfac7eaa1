#include "import/GeoImport.h"

#include "cli/Errors.h"
#include "import/FilledSource.h"
#include "import/HeightUnit.h"
#include "import/MembraneFill.h"
#include "import/MemoryRaster.h"
#include "import/NearestCoverage.h"
#include "import/RasterFile.h"
#include "import/SourceWindow.h"

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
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
struct WarpSettings {
    double errorThreshold = 0.125;
    double centreLongitude = 0.0; // NaN for a raster not in latitude and longitude
    std::vector<const char*> extra;
    bool threads = true;
};

void warp(const WarpSettings& settings, GDALDatasetH from, GDALDatasetH map,
          const std::string& resampling, const char* init, const std::string& path) {
    char threshold[64];
    std::snprintf(threshold, sizeof threshold, "%.17g", settings.errorThreshold);
    char centreLongitude[64];
    std::snprintf(centreLongitude, sizeof centreLongitude, "CENTER_LONG=%.17g",
                  settings.centreLongitude);
    std::vector<const char*> args = {"-r", resampling.c_str(), "-wo", init, "-et", threshold, "-q"};
    if (settings.threads) {
        args.insert(args.end(), {"-multi", "-wo", "NUM_THREADS=ALL_CPUS"});
    }
    if (std::isfinite(settings.centreLongitude)) {
        args.insert(args.end(), {"-to", centreLongitude});
    }
    args.insert(args.end(), settings.extra.begin(), settings.extra.end());
    args.push_back(nullptr);
    std::unique_ptr<GDALWarpAppOptions, WarpOptionsFreer> options(
        GDALWarpAppOptionsNew(const_cast<char**>(args.data()), nullptr));
    GDALDatasetH sources[] = {from};
    int usageError = 0;
    if (!options || GDALWarp(nullptr, map, 1, sources, options.get(), &usageError) == nullptr) {
        throw MapError("cannot resample " + path + ": " + lastGdalError());
    }
}

void warp(const FilledSource& source, GDALDatasetH from, GDALDatasetH map,
          const std::string& resampling, const char* init, const std::string& path) {
    warp(WarpSettings{source.errorThreshold, source.centreLongitude, {}, true}, from, map,
         resampling, init, path);
}

// GDAL's warper allocates and frees buffers of some megabytes for every chunk it warps; glibc
// would map each afresh and unmap it after, so every page of every chunk faulted again (a third
// of the CPU of a small map from a fine raster). Kept in the heap, they are reused.
void keepLargeBuffers() {
#if defined(__GLIBC__)
    constexpr int mapAbove = 256 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, mapAbove);
    mallopt(M_TRIM_THRESHOLD, 2 * mapAbove);
#endif
}

// A raster at least as fine as the map everywhere, under most of the map, is
// warped from the file itself, block by block as GDAL's warper reads it (from its overviews
// where they are fine enough), so memory follows the map and not the source, and each sample is
// what GDAL's warper makes of it. Not for a raster read round the Earth, sea beyond the data,
// or heights that a negative scale turns upside down (min and max would swap); a map mostly
// beyond a raster's edge continues the land from the raster's own resolution.
constexpr double mostlyCovered = 0.5;

bool warpsFromTheFile(const RasterFile& raster, const SourceWindow& window,
                      const GeoImportOptions& options) {
    // Mostly on the raster: a sliver of the map past its edge is filled like a void.
    const PixelBlock on = window.onRaster(raster.width(), raster.height());
    const bool covers = !on.empty() && static_cast<double>(on.width) * on.height >=
                                           mostlyCovered * window.width * window.height;
    return covers && window.pixelsPerSample >= 1.0 && window.period == 0 && !options.seaBeyond &&
           GDALGetRasterScale(raster.band(), nullptr) * raster.heightUnit().metres > 0.0 &&
           GDALGetRasterBand(raster.dataset(), 1) == raster.band();
}

// Whether a float raster holds a NaN under the window. Telling the warper that NaN is a void
// doubles its CPU time (a validity mask for every source pixel and its general kernel), so a
// scan of the file, which stops at the first NaN, pays for itself many times over.
bool holdsNaN(const RasterFile& raster, const SourceWindow& window) {
    const auto [column, row, width, height] = window.onRaster(raster.width(), raster.height());
    if (width <= 0 || height <= 0) {
        return false;
    }
    constexpr int rowsAtOnce = 64;
    std::vector<float> strip(static_cast<std::size_t>(width) * rowsAtOnce);
    for (int top = row; top < row + height; top += rowsAtOnce) {
        const int rows = std::min(rowsAtOnce, row + height - top);
        if (GDALRasterIO(raster.band(), GF_Read, column, top, width, rows, strip.data(), width,
                         rows, GDT_Float32, 0, 0) != CE_None) {
            throw MapError("cannot read " + raster.path() + ": " + lastGdalError());
        }
        const auto end = strip.begin() + static_cast<std::ptrdiff_t>(width) * rows;
        if (std::any_of(strip.begin(), end, [](float v) { return std::isnan(v); })) {
            return true;
        }
    }
    return false;
}

// The map warped from the file, its voids and what lies beyond the data filled at the map's
// own resolution.
GeoImport importFromTheFile(const RasterFile& raster, const LocalGrid& grid,
                            const SourceWindow& window, const std::string& resampling) {
    checkSourceValues(raster, window);
    const int size = grid.size;
    const std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    GeoImport result;
    result.heights.size = size;
    std::vector<float>& heights = result.heights.heights;
    heights.assign(count, std::numeric_limits<float>::quiet_NaN());
    // Reading the file is most of the work, which threads would only contend for.
    WarpSettings settings{fullResolutionThreshold(window), window.centreLongitude, {}, false};
    int hasNodata = 0;
    const double nodata = GDALGetRasterNoDataValue(raster.band(), &hasNodata);
    // The voids the copy would have marked: -32768 in 16-bit rasters, NaN in float ones; a NaN
    // the warper took for a height would spread over a kernel's reach.
    const GDALDataType type = GDALGetRasterDataType(raster.band());
    if (hasNodata == 0 && type == GDT_Int16) {
        settings.extra = {"-srcnodata", "-32768"};
    } else if (hasNodata == 0 && (type == GDT_Float32 || type == GDT_Float64) &&
               holdsNaN(raster, window)) {
        settings.extra = {"-srcnodata", "nan"};
    }
    // A float raster whose voids are NaN (a mosaic marks where no tile reaches so) is first
    // warped as if it had none, in the warper's fast kernel; only when a NaN then shows on the
    // raster is it warped again with its voids declared. Scanning compressed tiles for NaN first
    // would cost as much as the warp.
    const bool nanVoids =
        hasNodata != 0 && std::isnan(nodata) && (type == GDT_Float32 || type == GDT_Float64);
    if (nanVoids) {
        settings.extra = {"-srcnodata", "None"};
    }
    {
        // NaN where the warper does not reach, without declaring it the map's nodata value: that
        // declaration sends every sample through the warper's general kernel, twice the CPU,
        // and away from what gdalwarp makes of the same file.
        GdalDataset map = makeMapRaster(grid, heights.data(), GDT_Float32);
        warp(settings, raster.dataset(), map.get(), resampling, "INIT_DEST=NaN", raster.path());
        if (nanVoids && nanOnTheRaster(raster.dataset(), map.get(), heights,
                                       settings.errorThreshold, settings.centreLongitude)) {
            std::fill(heights.begin(), heights.end(), std::numeric_limits<float>::quiet_NaN());
            settings.extra.clear();
            warp(settings, raster.dataset(), map.get(), resampling, "INIT_DEST=NaN", raster.path());
        }
    }
    const double scale = GDALGetRasterScale(raster.band(), nullptr);
    const double offset = GDALGetRasterOffset(raster.band(), nullptr);
    const double metres = raster.heightUnit().metres;
    std::vector<unsigned char> known(count);
    std::size_t covered = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isfinite(heights[i])) {
            heights[i] = static_cast<float>((heights[i] * scale + offset) * metres);
            known[i] = 1;
            ++covered;
        }
    }
    if (covered == 0) {
        throw MapError(raster.path() + " holds no heights within the map around the centre");
    }
    result.covered = static_cast<double>(covered) / static_cast<double>(count);
    if (covered < count) {
        fillMembrane(heights, size, size, known);
    }
    return result;
}

} // namespace

GeoImport importGeoreferenced(const RasterFile& raster, const MapCentre& centre, int size,
                              const GeoImportOptions& options) {
    keepLargeBuffers();
    const LocalGrid grid = makeLocalGrid(raster, centre, size);
    const SourceWindow window = findSourceWindow(raster, grid);
    if (warpsFromTheFile(raster, window, options)) {
        return importFromTheFile(raster, grid, window, options.resampling);
    }
    const FilledSource source = readFilledSource(raster, window, options.seaBeyond);
    const std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);

    GeoImport result;
    result.heights.size = size;
    // The warper leaves blocks of the map that the source does not reach untouched, so NaN must
    // be there before it starts.
    result.heights.heights.assign(count, std::numeric_limits<float>::quiet_NaN());
    GdalDataset map = makeMapRaster(grid, result.heights.heights.data(), GDT_Float32);
    GDALSetRasterNoDataValue(GDALGetRasterBand(map.get(), 1),
                             std::numeric_limits<double>::quiet_NaN());
    warp(source, source.heights.get(), map.get(), options.resampling, "INIT_DEST=NO_DATA",
         raster.path());
    std::vector<unsigned char> known(count);
    for (std::size_t i = 0; i < count; ++i) {
        known[i] = std::isfinite(result.heights.heights[i]) ? 1 : 0;
    }
    std::size_t covered = 0;
    if (source.known) {
        // Voids and the land beyond were filled before resampling; only the count tells them
        // apart now: the known source pixel nearest each sample, as a warp of the mask would
        // find it, without that second warp (a sixth of the import's CPU).
        covered = countKnownUnderSamples(source.heights.get(), source.knownValues, map.get(), known,
                                         source.errorThreshold, source.centreLongitude);
    } else {
        for (const unsigned char k : known) {
            covered += k;
        }
    }
    map.reset();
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
