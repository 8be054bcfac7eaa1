#pragma once

#include "import/Gdal.h"

#include <string>

namespace kestavo::map {

struct HeightUnit {
    std::string name; // as the file spells it; empty when it names none
    double metres = 1.0;
    bool known = true; // false: a name no table holds, taken as metres
};

// The unit of a band's heights: the band's own unit, else its vertical coordinate system's.
// Names are matched as GDAL, PROJ and EPSG spell them, in any case ("Foot_US", "US survey foot",
// "international foot", "metre", "m"...).
HeightUnit heightUnit(GDALRasterBandH band);

} // namespace kestavo::map
