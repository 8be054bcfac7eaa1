#pragma once

#include "import/Gdal.h"

#include <array>
#include <cstdint>
#include <string>

namespace kestavo::map {

class RasterFile;

// Where the map is centred: the raster's middle, a latitude and longitude (on the raster's own
// datum), or a point in the raster's own coordinates.
struct MapCentre {
    enum class Kind : std::uint8_t { RasterMiddle, LatLon, RasterXy };
    Kind kind = Kind::RasterMiddle;
    double first = 0.0;  // latitude or X
    double second = 0.0; // longitude or Y
};

// The map as a grid on the ground: N x N samples landscapeWidth / (N - 1) metres apart, in an
// azimuthal equidistant projection around the centre, so distances and directions from the
// centre are true and a latitude/longitude raster is not squashed east-west. Row 0 is north.
struct LocalGrid {
    double latitude = 0.0;
    double longitude = 0.0; // from -180 to 180
    // The centre in the raster's own coordinates, on the raster: for a latitude/longitude
    // raster its longitude is in the raster's range (0 to 360, say).
    double rasterX = 0.0;
    double rasterY = 0.0;
    int size = 0;
    std::array<double, 6> transform{}; // GDAL's pixel-to-map transform of the output
    SpatialReference srs;              // x east, y north, in metres
};

// Throws a MapError when the raster does not cover the centre.
LocalGrid makeLocalGrid(const RasterFile& raster, const MapCentre& centre, int size);

} // namespace kestavo::map
