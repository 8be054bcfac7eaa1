#pragma once

#include "import/Gdal.h"

#include <cstddef>
#include <vector>

namespace kestavo::map {

// How many of the `map`'s samples marked in `mapKnown` have a known source pixel under their
// centre (`sourceKnown`, one byte a pixel of `source`, non-zero where known): the count a
// nearest-neighbour warp of that mask would give, through the same transformation (within
// `errorThreshold` source pixels; longitudes around `centreLongitude` unless it is NaN) but
// without warping anything.
std::size_t countKnownUnderSamples(GDALDatasetH source,
                                   const std::vector<unsigned char>& sourceKnown, GDALDatasetH map,
                                   const std::vector<unsigned char>& mapKnown,
                                   double errorThreshold, double centreLongitude);

// Whether a sample of the map warped from `source` came out NaN though its centre lies on the
// raster, a pixel in from its edges: a NaN in the source that the warper was not told was a void.
bool nanOnTheRaster(GDALDatasetH source, GDALDatasetH map, const std::vector<float>& heights,
                    double errorThreshold, double centreLongitude);

} // namespace kestavo::map
