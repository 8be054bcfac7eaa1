#pragma once

#include "import/Gdal.h"

#include <vector>

namespace kestavo::map {

// Fills the samples of `heights` whose `valid` byte is 0 from the valid samples around them
// (GDAL's inverse-distance fill, searching as far as it takes). Needs at least one valid sample.
void fillVoids(GDALRasterBandH heights, const std::vector<unsigned char>& valid);

} // namespace kestavo::map
