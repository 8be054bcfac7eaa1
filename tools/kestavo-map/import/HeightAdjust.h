#pragma once

#include "heightmap/HeightGrid.h"

namespace kestavo::map {

// The height under the world origin: the middle sample, or the mean of the middle four for
// even N.
double centreHeight(const HeightGrid& grid);

struct HeightAdjustment {
    double verticalScale = 1.0;
    // Move every height so the centre lands at startHeight, as in a generated map.
    bool shiftToStart = true;
};

// Multiplies the heights by the scale and shifts them as asked; returns the shift. Throws a
// MapError when a height ends up non-finite or beyond what the game accepts.
double adjustHeights(HeightGrid& grid, const HeightAdjustment& adjustment);

} // namespace kestavo::map
