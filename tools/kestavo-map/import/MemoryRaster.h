#pragma once

#include "import/Gdal.h"

namespace kestavo::map {

// A one-band in-memory raster that reads and writes `data` in place, width x height samples of
// `type` row after row; `data` must outlive it. Spares a copy of a whole map.
GdalDataset wrapInMemoryRaster(void* data, int width, int height, GDALDataType type);

} // namespace kestavo::map
