#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "cli/Errors.h"
#include "cli/Numbers.h"
#include "heightmap/GameWorld.h"
#include "heightmap/HeightFile.h"
#include "heightmap/SafeFile.h"
#include "import/GeoImport.h"
#include "import/GrayPicture.h"
#include "import/HeightAdjust.h"
#include "import/PictureImport.h"
#include "import/RasterFile.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace kestavo::map {
namespace {

// The ball drops from dropHeight; ground this close below it leaves no fall to speak of.
constexpr double highCentreWarning = 990.0;
constexpr double maxVerticalScale = 100.0;

// Every option value, checked before any file is opened.
struct ImportRequest {
    ImportOptions picture;
    MapCentre centre;
    HeightAdjustment adjustment;
};

MapCentre parseCentre(const CommandLine& line) {
    if (line.has("centre") && line.has("centre-xy")) {
        throw UsageError("import: give --centre or --centre-xy, not both");
    }
    if (line.has("centre")) {
        const std::string& text = line.required("centre");
        const auto [latitude, longitude] = parseNumberPair("--centre", text, "LAT,LON");
        if (std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0) {
            throw UsageError("--centre must be LAT,LON with latitude from -90 to 90 and "
                             "longitude from -180 to 180, not '" +
                             text + "'");
        }
        return {MapCentre::Kind::LatLon, latitude, longitude};
    }
    if (line.has("centre-xy")) {
        const auto [x, y] = parseNumberPair("--centre-xy", line.required("centre-xy"), "X,Y");
        return {MapCentre::Kind::RasterXy, x, y};
    }
    return {};
}

ImportRequest parseRequest(const CommandLine& line) {
    ImportRequest request;
    request.picture.size = mapSizeOption(line);
    if (line.has("min")) {
        request.picture.minHeight = parseFiniteNumber("--min", line.required("min"), heightLimit);
    }
    if (line.has("max")) {
        request.picture.maxHeight = parseFiniteNumber("--max", line.required("max"), heightLimit);
    }
    if (!(request.picture.minHeight < request.picture.maxHeight)) {
        throw UsageError("import: --min must be below --max");
    }
    request.centre = parseCentre(line);
    if (line.has("vertical-scale")) {
        request.adjustment.verticalScale = parsePositiveNumber(
            "--vertical-scale", line.required("vertical-scale"), maxVerticalScale);
    }
    request.adjustment.shiftToStart = !line.has("keep-heights");
    return request;
}

// An option that does not apply to this kind of input is a mistake worth pointing out.
void refuseOptions(const CommandLine& line, std::initializer_list<const char*> names,
                   const std::string& why) {
    for (const char* name : names) {
        if (line.has(name)) {
            throw UsageError("import: --" + std::string(name) + " " + why);
        }
    }
}

// Heights at true scale, then scaled and shifted; `note` gets what to tell the user.
HeightGrid importAtTrueScale(const RasterFile& raster, const ImportRequest& request,
                             std::string& note) {
    HeightGrid grid = importGeoreferenced(raster, request.centre, request.picture.size);
    const double shift = adjustHeights(grid, request.adjustment);
    char text[200];
    if (request.adjustment.shiftToStart) {
        std::snprintf(text, sizeof text,
                      "heights shifted by %+.2f so the map centre is at %.0f, as in generated "
                      "maps (--keep-heights keeps them)",
                      shift, startHeight);
        note = text;
    } else if (centreHeight(grid) >= highCentreWarning) {
        std::snprintf(text, sizeof text,
                      "warning: the map centre is at %.2f; the ball, dropped from %.0f, may "
                      "start in or on the ground",
                      centreHeight(grid), dropHeight);
        note = text;
    }
    return grid;
}

int runImport(const CommandLine& line) {
    const std::string& input = line.required("input");
    const std::string& output = line.required("output");
    const ImportRequest request = parseRequest(line);
    const RasterFile raster(input);
    HeightGrid grid;
    std::string note;
    if (raster.georeferenced()) {
        refuseOptions(line, {"min", "max"},
                      "is for pictures without coordinates; " + input +
                          " is georeferenced and keeps its heights (see --vertical-scale)");
        grid = importAtTrueScale(raster, request, note);
    } else {
        refuseOptions(line, {"centre", "centre-xy", "vertical-scale", "keep-heights"},
                      "needs a georeferenced raster; " + input + " has no coordinate system");
        grid = importGrayImage(readGrayPicture(raster), request.picture);
    }
    // Told only once the map is safely written, so a failure stays a single line.
    SafeFile file(output);
    writeHeights(file, grid);
    file.commit();
    if (!note.empty()) {
        std::fprintf(stderr, "kestavo-map: %s\n", note.c_str());
    }
    return 0;
}

// What --help prints under the usage line.
const char* const importHelp = R"(
      Turn a single-band raster that GDAL reads (GeoTIFF, SRTM .hgt, Esri ASCII
      grid, grayscale PNG...) into a height map.
      A georeferenced raster comes at true scale, one unit a metre: a 61.44 km
      square around its middle, projected around that centre so nothing is
      squashed. Voids are filled from around them; beyond the raster's edge
      the map is at sea level (0). The heights are shifted so the centre sits at
      150, like a generated map's, and the shift is reported.
        --centre LAT,LON     centre on this point instead (degrees)
        --centre-xy X,Y      centre on this point in the raster's coordinates
        --vertical-scale S   multiply the heights by S (above 0, up to 100)
        --keep-heights       do not shift the heights
      A picture without coordinates (grayscale, 1 to 16 bits, alpha ignored) is
      resampled bilinearly to N x N, stretched to square if it is not.
        --min H, --max H     heights of black and of white (-500, 2500)
)";

} // namespace

const Command& importCommand() {
    static const Command command{
        "import",                                 // name
        "-i RASTER -o FILE [--size N] [options]", // synopsis
        importHelp,                               // help
        {{"input", 'i'},
         {"output", 'o'},
         {"size", 0},
         {"min", 0},
         {"max", 0},
         {"centre", 0},
         {"centre-xy", 0},
         {"vertical-scale", 0},
         {"keep-heights", 0, true}}, // options: long name, short name, flag
        0,                           // plain arguments
        runImport,                   // run
    };
    return command;
}

} // namespace kestavo::map
