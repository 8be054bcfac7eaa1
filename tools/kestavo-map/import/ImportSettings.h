#pragma once

#include "cli/Command.h"
#include "import/GeoImportOptions.h"
#include "import/HeightAdjust.h"
#include "import/PictureImport.h"

#include <string>
#include <utility>
#include <vector>

// Free of GDAL, so that a build without it still answers import's command lines alike.

namespace kestavo::map {

// What import's options give.
struct ImportSettings {
    std::vector<std::string> inputs;
    std::string output;
    bool parents = false;
    ImportOptions picture;
    HeightAdjustment adjustment;
    GeoImportOptions geo;
    std::pair<double, double> latLon;
    std::pair<double, double> rasterXy;
    bool keepHeights = false;
    std::string beyond = "land";
    std::string srsText;
    bool overrideSrs = false;
};

// The options whose use import checks against one another and against the input.
struct ImportOptionRoles {
    const Option* centre = nullptr;
    const Option* centreXy = nullptr;
    const Option* srs = nullptr;
    std::vector<const Option*> geoOnly;     // for georeferenced rasters only
    std::vector<const Option*> pictureOnly; // for pictures without coordinates only
};

// Declares import's options on the command, their values going to settings, which must live as
// long as it.
ImportOptionRoles declareImportOptions(Command& command, ImportSettings& settings);

} // namespace kestavo::map
