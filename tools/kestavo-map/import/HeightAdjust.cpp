/*
 * Scales and shifts a height grid in place. The shift is worked out from the centre before any
 * sample changes, then one pass rewrites the samples and gathers what the range checks after it
 * need. When a check throws, the grid already holds the adjusted heights.
 */
#include "import/HeightAdjust.h"

#include "cli/Errors.h"
#include "heightfile/Repair.h"
#include "heightmap/StartHeight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestavo::map {

double centreHeight(const HeightGrid& grid) {
    // Size 5 gives hi = lo = 2, the same sample four times; size 4 gives 1 and 2.
    const int hi = grid.size / 2;
    const int lo = grid.size % 2 == 1 ? hi : hi - 1;
    return (static_cast<double>(grid.at(lo, lo)) + grid.at(lo, hi) + grid.at(hi, lo) +
            grid.at(hi, hi)) /
           4.0;
}

double adjustHeights(HeightGrid& grid, const HeightAdjustment& adjustment) {
    // The centre is scaled first, as the samples are: centre 400 at scale 2 with a start of 150
    // shifts by -650.
    const double shift =
        adjustment.shiftToStart ? startHeight - centreHeight(grid) * adjustment.verticalScale : 0.0;
    double largest = 0.0;
    bool nonFinite = false;
    for (float& h : grid.heights) {
        const double v = h * adjustment.verticalScale + shift;
        if (std::isfinite(v)) {
            largest = std::max(largest, std::fabs(v));
        } else {
            nonFinite = true;
        }
        h = static_cast<float>(v);
    }
    // Comes first because `largest` leaves non-finite values out.
    if (nonFinite) {
        throw MapError("the map would hold heights that are not numbers");
    }
    if (largest > heightfile::heightLimit) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", largest);
        throw MapError(std::string("heights would reach a magnitude of ") + text +
                       ", beyond the game's limit of 1e6 (too large a --vertical-scale, or "
                       "undeclared nodata values?)");
    }
    return shift;
}

} // namespace kestavo::map
