#pragma once

#include "import/Gdal.h"

namespace kestavo::map {

class RasterFile;
struct LocalGrid;

// The part of the raster under the map, in memory: heights in metres, every void (the raster's
// nodata value or mask, NaN, and -32768 in 16-bit rasters as SRTM marks them) filled from its
// neighbours, georeferenced like the raster. Throws a MapError when that part holds no heights.
GdalDataset readFilledSource(const RasterFile& raster, const LocalGrid& grid);

} // namespace kestavo::map
