#pragma once

#include "import/RasterFile.h"

#include <string>
#include <vector>

namespace kestavo::map {

// Several georeferenced rasters (tiles) as one: GDAL's virtual mosaic, held in memory, each tile
// where its coordinates put it, at the finest of their resolutions, void where no tile has
// data. The tiles must share a coordinate system and a height unit, and must outlive the mosaic.
RasterFile buildMosaic(const std::vector<RasterFile>& tiles);

} // namespace kestavo::map
