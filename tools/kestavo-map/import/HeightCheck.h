#pragma once

#include <string>
#include <vector>

namespace kestavo::map {

class RasterFile;

// A warning when the map's heights, in metres before any --vertical-scale, cannot be the
// Earth's: below its deepest sea floor or above its highest peak, or a flat stretch at a value
// files commonly mark voids with (-9999...) that the raster does not declare. Names the nodata
// value that would make them voids. Empty when the heights look like ground. Throws a MapError
// with that advice when such a fill lies at a height no place on Earth has.
std::string checkHeights(const std::vector<float>& metres, const RasterFile& raster);

} // namespace kestavo::map
