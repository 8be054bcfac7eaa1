#pragma once

#include "heightmap/HeightGrid.h"
#include "import/LocalGrid.h"

namespace kestavo::map {

class RasterFile;

// A georeferenced raster at true scale: the map's N x N samples on the local grid around the
// centre, heights in metres as the raster has them. Where the raster has no data nearby (beyond
// its edges) the map is at sea level, 0.
HeightGrid importGeoreferenced(const RasterFile& raster, const MapCentre& centre, int size);

} // namespace kestavo::map
