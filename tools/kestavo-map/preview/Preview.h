#pragma once

#include "heightmap/HeightGrid.h"
#include "preview/PngEncoder.h"

namespace kestavo::map {

// A shaded-relief picture of the map, `width` pixels square: elevation colours lit from the
// north-west (top left). Row 0 of the map is the top of the picture. Non-finite samples
// show as magenta. Its description (a PNG text) gives the map's lowest and highest heights;
// relief under 100 takes only part of the colour ramp.
RgbImage renderPreview(const HeightGrid& grid, int width);

} // namespace kestavo::map
