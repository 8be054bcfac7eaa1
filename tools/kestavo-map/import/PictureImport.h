#pragma once

#include "heightfile/Format.h"
#include "heightmap/HeightGrid.h"
#include "import/GrayPicture.h"

namespace kestavo::map {

struct ImportOptions {
    int size = heightfile::defaultSide;
    double minHeight = -500.0; // height of black
    double maxHeight = 2500.0; // height of white
};

// Resamples the picture bilinearly onto an N x N grid. The picture's corners land on the map's
// corners, so a non-square picture is stretched to square. The top row of the picture becomes
// row 0 of the map (smallest z), the left column becomes column 0 (smallest x).
HeightGrid importGrayImage(const GrayImage& image, const ImportOptions& options);

} // namespace kestavo::map
