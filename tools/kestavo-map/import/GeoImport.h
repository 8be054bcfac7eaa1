#pragma once

#include "heightmap/HeightGrid.h"
#include "import/LocalGrid.h"

#include <string>
#include <vector>

namespace kestavo::map {

class RasterFile;

// How a georeferenced raster becomes a map.
struct GeoImportOptions {
    // One of GDAL's resampling methods (resamplingMethods()). Cubic convolution follows a smooth
    // surface sampled far more coarsely than the map best; bilinear leaves facets.
    std::string resampling = "cubic";
    // Beyond the raster's data the map is at sea level (0) instead of continuing the land.
    bool seaBeyond = false;
};

struct GeoImport {
    HeightGrid heights;
    double covered = 1.0; // the share of the map's samples that lie on the raster's data
};

// The resampling names import accepts, GDAL's own.
const std::vector<std::string>& resamplingMethods();

// A georeferenced raster at true scale: the map's N x N samples on the local grid around the
// centre, heights in metres as the raster has them. Where the raster has no data (voids, and
// beyond its edges) the land is continued from around, or is at sea level.
GeoImport importGeoreferenced(const RasterFile& raster, const MapCentre& centre, int size,
                              const GeoImportOptions& options);

} // namespace kestavo::map
