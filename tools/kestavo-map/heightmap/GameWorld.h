#pragma once

#include "terrain/HeightFileFormat.h"

namespace kestavo::map {

// What the game does with a height map, as far as the tool needs to know: the landscape's width,
// the drop height, the height limit and the sample spacing, from the header the game reads by.
using heightfile::dropHeight;
using heightfile::heightLimit;
using heightfile::landscapeWidth;
using heightfile::sampleSpacing;
using heightfile::usableHeight;

// Where the generated maps put the ground under the drop.
constexpr double startHeight = 150.0;

} // namespace kestavo::map
