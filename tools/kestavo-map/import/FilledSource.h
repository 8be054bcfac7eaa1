#pragma once

#include "import/Gdal.h"
#include "import/HeightUnit.h"

namespace kestavo::map {

class RasterFile;
struct LocalGrid;

struct FilledSource {
    GdalDataset heights;
    GdalDataset known; // 255 where the raster has a height, 0 in voids; null when none
};

// The part of the raster under the map, in memory: heights in metres, every void (the raster's
// nodata value or mask, NaN, and -32768 in 16-bit rasters as SRTM marks them) filled with a
// smooth membrane that meets the heights around it, georeferenced like the raster. Filling at the
// raster's own resolution, before any resampling, keeps a resampling kernel from ever meeting a
// void. Throws a MapError when that part holds no heights.
FilledSource readFilledSource(const RasterFile& raster, const LocalGrid& grid);

} // namespace kestavo::map
