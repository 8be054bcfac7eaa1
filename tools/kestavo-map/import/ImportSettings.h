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

// Declares import's options on the command, with their rules between one another and the kind of
// input each is for; their values go to settings, which must live as long as it.
void declareImportOptions(Command& command, ImportSettings& settings);

} // namespace kestavo::map
