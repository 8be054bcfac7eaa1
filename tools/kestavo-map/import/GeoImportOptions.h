#pragma once

#include <string>
#include <vector>

namespace kestavo::map {

// How a georeferenced raster becomes a map.
struct GeoImportOptions {
    // One of GDAL's resampling methods (resamplingMethods()). Cubic convolution follows a smooth
    // surface sampled far more coarsely than the map best; bilinear leaves facets.
    std::string resampling = "cubic";
    // Beyond the raster's data the map is at sea level (0) instead of continuing the land.
    bool seaBeyond = false;
};

// The resampling names import accepts, GDAL's own.
inline const std::vector<std::string>& resamplingMethods() {
    // GDAL's "sum" and "rms" are left out: they make no heights.
    static const std::vector<std::string> names = {"nearest", "bilinear", "cubic", "cubicspline",
                                                   "lanczos", "average",  "mode",  "min",
                                                   "max",     "med",      "q1",    "q3"};
    return names;
}

} // namespace kestavo::map
