/*
 * Binds import's command line options to the fields of one ImportSettings. The calls pass
 * addresses of those fields and a checker that refers to them, so declaring reads no values; they
 * are meant to be filled in when a command line is parsed. Ranges, choices and dependencies are
 * chained onto the option they restrict, and appliesTo splits the options between georeferenced
 * rasters and pictures. Input, output, parents and size carry no such limit.
 */
#include "import/ImportSettings.h"

#include "cli/CommonOptions.h"
#include "cli/Errors.h"
#include "heightfile/Repair.h"

#include <cmath>

namespace kestavo::map {
namespace {

// The help text of --vertical-scale spells this limit out as 100, so the two have to change
// together.
constexpr double maxVerticalScale = 100.0;

const char* const importPictureHelp = R"(
      A picture without coordinates (grayscale, 1 to 16 bits, alpha ignored) is
      resampled bilinearly to N x N, stretched to square if it is not.
)";

// The pair holds latitude first. The limits themselves pass: 90,360 is accepted, while 91,0 and
// 0,361 throw. The text serves the message alone.
void checkLatLon(const std::pair<double, double>& latLon, const std::string& text) {
    // Longitudes east of 180 are as global grids from 0 to 360 give them.
    if (std::fabs(latLon.first) > 90.0 || latLon.second < -180.0 || latLon.second > 360.0) {
        throw UsageError("--centre must be LAT,LON with latitude from -90 to 90 and "
                         "longitude from -180 to 360, not '" +
                         text + "'");
    }
}

} // namespace

void declareImportOptions(Command& command, ImportSettings& settings) {
    constexpr InputKind geo = InputKind::Georeferenced;
    command.addOption("input", 'i', "", &settings.inputs).valueName("RASTER").required();
    command.addOption("output", 'o', "", &settings.output).valueName("FILE").required();
    addParentsOption(command, settings.parents);
    addSizeOption(command, settings.picture.size);
    // The check takes the numbers from settings.latLon, not from its text, so it relies on the
    // parsed pair being stored before it runs.
    command.addOption("centre", 0, "centre on this point instead (degrees)", &settings.latLon)
        .valueName("LAT,LON")
        .check([&settings](const std::string& text) { checkLatLon(settings.latLon, text); })
        .conflictsWith("centre-xy")
        .appliesTo(geo);
    // Which values are valid depends on the raster, so no range is set here.
    command
        .addOption("centre-xy", 0, "centre on this point in the raster's coordinates",
                   &settings.rasterXy)
        .valueName("X,Y")
        .appliesTo(geo);
    command
        .addOption("vertical-scale", 0, "multiply the heights by S (above 0, up to 100)",
                   &settings.adjustment.verticalScale)
        .valueName("S")
        .positiveUpTo(maxVerticalScale)
        .appliesTo(geo);
    command.addOption("keep-heights", 0, "do not shift the heights", &settings.keepHeights)
        .appliesTo(geo);
    // The names in the help are typed by hand while the accepted ones come from
    // resamplingMethods(), so a new method needs both.
    command
        .addOption("resampling", 0,
                   "GDAL's method: nearest, bilinear, cubic (default),\n"
                   "cubicspline, lanczos, average, mode, min, max,\n"
                   "med, q1, q3",
                   &settings.geo.resampling)
        .valueName("NAME")
        .choices(resamplingMethods())
        .appliesTo(geo);
    command
        .addOption("beyond", 0,
                   "beyond the data, continue the land (default) or\n"
                   "put it at sea level (0): sea for coastal data",
                   &settings.beyond)
        .valueName("land|sea")
        .choices({"land", "sea"})
        .appliesTo(geo);
    command
        .addOption("srs", 0,
                   "the inputs' coordinate system, as GDAL's -s_srs takes\n"
                   "it: EPSG:32632, a PROJ string, WKT or a file holding\n"
                   "one; for inputs that have none",
                   &settings.srsText)
        .valueName("SRS")
        .appliesTo(geo);
    command
        .addOption("override-srs", 0, "use --srs also on inputs that name another",
                   &settings.overrideSrs)
        .needs("srs")
        .appliesTo(geo);
    command.addText(importPictureHelp);
    // One help line covers both ends: --max has an empty help text and shares this one. Its
    // figures are literals, not read from settings.picture.
    command
        .addOption("min", 0, "heights of black and of white (-500, 2500)",
                   &settings.picture.minHeight)
        .valueName("H")
        .within(heightfile::heightLimit)
        .below("max")
        .appliesTo(InputKind::Picture);
    command.addOption("max", 0, "", &settings.picture.maxHeight)
        .valueName("H")
        .within(heightfile::heightLimit)
        .sharesHelpLine()
        .appliesTo(InputKind::Picture);
}

} // namespace kestavo::map
