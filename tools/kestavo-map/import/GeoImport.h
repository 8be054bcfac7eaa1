#pragma once

#include "heightmap/HeightGrid.h"
#include "import/GeoImportOptions.h"
#include "import/LocalGrid.h"

#include <string>
#include <vector>

namespace kestavo::map {

class RasterFile;

struct GeoImport {
    HeightGrid heights;
    double covered = 1.0; // the share of the map's samples that lie on the raster's data
};

// A georeferenced raster at true scale: the map's N x N samples on the local grid around the
// centre, heights in metres as the raster has them. Where the raster has no data (voids, and
// beyond its edges) the land is continued from around, or is at sea level.
GeoImport importGeoreferenced(const RasterFile& raster, const MapCentre& centre, int size,
                              const GeoImportOptions& options);

} // namespace kestavo::map
