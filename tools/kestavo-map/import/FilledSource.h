#pragma once

#include "import/Gdal.h"
#include "import/HeightUnit.h"

#include <vector>

namespace kestavo::map {

class RasterFile;
struct SourceWindow;

struct FilledSource {
    // The rasters below read these in place, so they are declared first and freed last.
    std::vector<float> heightValues;
    std::vector<unsigned char> knownValues;
    GdalDataset heights;
    GdalDataset known; // 255 where the raster has a height, 0 elsewhere; null when all have
    // GDAL's warp error threshold for this copy, in its pixels: well within an eighth of a map
    // sample.
    double errorThreshold = 0.125;
    // The longitude a latitude/longitude copy is centred on (it may lie past 180); NaN for
    // other rasters.
    double centreLongitude = 0.0;
};

// The raster under the whole map and a kernel's reach around it, in memory: heights in metres,
// georeferenced like the raster. Every void (the raster's nodata value or mask, NaN, and -32768
// in 16-bit rasters as SRTM marks them) and everything beyond the raster's edges is filled with
// one smooth membrane that meets the heights around it; or, when `seaBeyond`, voids meet sea level
// (0) beyond the edges, where the copy has no data (NaN, its nodata value). Filling at the raster's
// own resolution, before any resampling, keeps a resampling kernel from ever meeting a void or an
// edge. Throws a MapError when that part holds no heights.
FilledSource readFilledSource(const RasterFile& raster, const SourceWindow& window, bool seaBeyond);

// Throws a MapError, before any costly work, when a thinned look at the raster under the map
// (its overviews when it has them) finds values no map can hold, such as an undeclared 1e30.
void checkSourceValues(const RasterFile& raster, const SourceWindow& window);

} // namespace kestavo::map
