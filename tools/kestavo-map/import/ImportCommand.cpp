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
#include "import/Mosaic.h"
#include "import/PictureImport.h"
#include "import/RasterFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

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
    GeoImportOptions geo;
};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

GeoImportOptions parseGeoOptions(const CommandLine& line) {
    GeoImportOptions options;
    if (line.has("resampling")) {
        options.resampling = line.required("resampling");
        const auto& names = resamplingMethods();
        if (std::find(names.begin(), names.end(), options.resampling) == names.end()) {
            throw UsageError("--resampling must be one of " + joined(names) + ", not '" +
                             options.resampling + "'");
        }
    }
    if (line.has("beyond")) {
        const std::string& beyond = line.required("beyond");
        if (beyond != "land" && beyond != "sea") {
            throw UsageError("--beyond must be land or sea, not '" + beyond + "'");
        }
        options.seaBeyond = beyond == "sea";
    }
    return options;
}

// Inputs are local files: GDAL's virtual paths (/vsicurl/...) and URLs would let a command
// line reach the network or into archives before any check of the file itself.
void checkLocalInput(const std::string& path) {
    if (path.rfind("/vsi", 0) == 0 || path.find("://") != std::string::npos) {
        throw MapError(path + ": import reads local files only, not GDAL virtual paths or URLs");
    }
}

MapCentre parseCentre(const CommandLine& line) {
    if (line.has("centre") && line.has("centre-xy")) {
        throw UsageError("import: give --centre or --centre-xy, not both");
    }
    if (line.has("centre")) {
        const std::string& text = line.required("centre");
        const auto [latitude, longitude] = parseNumberPair("--centre", text, "LAT,LON");
        // Longitudes east of 180 are as global grids from 0 to 360 give them.
        if (std::fabs(latitude) > 90.0 || longitude < -180.0 || longitude > 360.0) {
            throw UsageError("--centre must be LAT,LON with latitude from -90 to 90 and "
                             "longitude from -180 to 360, not '" +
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
    request.geo = parseGeoOptions(line);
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

// `inputs` names the input, or is empty for several.
std::string describeCoverage(const std::string& inputs, double covered, bool seaBeyond) {
    char text[200];
    // Floored, so that a map with any filled sample never claims 100%.
    std::snprintf(text, sizeof text, " %s %.1f%% of the map; %s",
                  inputs.empty() ? "cover" : "covers", std::floor(covered * 1000.0) / 10.0,
                  seaBeyond ? "voids are filled and beyond the data is sea level"
                            : "the rest is filled to continue the land");
    return (inputs.empty() ? "the inputs" : inputs) + text;
}

// Heights at true scale, then scaled and shifted; `notes` gets what to tell the user.
HeightGrid importAtTrueScale(const RasterFile& raster, const std::string& inputs,
                             const ImportRequest& request, std::vector<std::string>& notes) {
    GeoImport imported =
        importGeoreferenced(raster, request.centre, request.picture.size, request.geo);
    HeightGrid grid = std::move(imported.heights);
    if (imported.covered < 1.0) {
        notes.push_back(describeCoverage(inputs, imported.covered, request.geo.seaBeyond));
    }
    const double shift = adjustHeights(grid, request.adjustment);
    char text[200];
    if (request.adjustment.shiftToStart) {
        std::snprintf(text, sizeof text,
                      "heights shifted by %+.2f so the map centre is at %.0f, as in generated "
                      "maps (--keep-heights keeps them)",
                      shift, startHeight);
        notes.emplace_back(text);
    } else if (centreHeight(grid) >= highCentreWarning) {
        std::snprintf(text, sizeof text,
                      "warning: the map centre is at %.2f; the ball, dropped from %.0f, may "
                      "start in or on the ground",
                      centreHeight(grid), dropHeight);
        notes.emplace_back(text);
    }
    return grid;
}

int runImport(const CommandLine& line) {
    const std::vector<std::string> inputs = line.requiredAll("input");
    const std::string& output = line.required("output");
    const ImportRequest request = parseRequest(line);
    for (const std::string& input : inputs) {
        checkLocalInput(input);
    }
    std::vector<RasterFile> rasters;
    rasters.reserve(inputs.size());
    for (const std::string& input : inputs) {
        rasters.emplace_back(input);
    }
    const std::string& input = inputs.front();
    HeightGrid grid;
    std::vector<std::string> notes;
    if (rasters.front().georeferenced()) {
        refuseOptions(line, {"min", "max"},
                      "is for pictures without coordinates; " + input +
                          " is georeferenced and keeps its heights (see --vertical-scale)");
        grid = rasters.size() == 1 ? importAtTrueScale(rasters.front(), input, request, notes)
                                   : importAtTrueScale(buildMosaic(rasters), "", request, notes);
    } else {
        if (rasters.size() > 1) {
            throw UsageError("import: several -i are for georeferenced tiles; " + input +
                             " is a picture without coordinates");
        }
        refuseOptions(
            line, {"centre", "centre-xy", "vertical-scale", "keep-heights", "resampling", "beyond"},
            "needs a georeferenced raster; " + input + " has no coordinate system");
        grid = importGrayImage(readGrayPicture(rasters.front()), request.picture);
    }
    // Told only once the map is safely written, so a failure stays a single line.
    SafeFile file(output, outputFolders(line));
    writeHeights(file, grid);
    file.commit();
    for (const std::string& note : notes) {
        std::fprintf(stderr, "kestavo-map: %s\n", note.c_str());
    }
    return 0;
}

// What --help prints under the usage line.
const char* const importHelp = R"(
      Turn an elevation grid (GeoTIFF, SRTM .hgt, Esri ASCII grid, netCDF,
      ERDAS .img) or a grayscale picture (PNG) into a height map. Local files
      only: .vrt files, GDAL's /vsi paths and URLs are refused.
      A georeferenced raster comes at true scale, one unit a metre: a 61.44 km
      square around its middle, projected around that centre so nothing is
      squashed. Repeat -i for tiles: they are joined into one raster first
      (same coordinate system and height unit). Voids are filled from around
      them; how much of the map has data is reported when it is not all. The
      heights are shifted so the centre sits at 150, like a generated map's,
      and the shift is reported.
        --centre LAT,LON     centre on this point instead (degrees)
        --centre-xy X,Y      centre on this point in the raster's coordinates
        --vertical-scale S   multiply the heights by S (above 0, up to 100)
        --keep-heights       do not shift the heights
        --resampling NAME    GDAL's method: nearest, bilinear, cubic (default),
                             cubicspline, lanczos, average, mode, min, max,
                             med, q1, q3
        --beyond land|sea    beyond the data, continue the land (default) or
                             put it at sea level (0)
      A picture without coordinates (grayscale, 1 to 16 bits, alpha ignored) is
      resampled bilinearly to N x N, stretched to square if it is not.
        --min H, --max H     heights of black and of white (-500, 2500)
)";

} // namespace

const Command& importCommand() {
    static const Command command{
        "import",                                                            // name
        "-i RASTER [-i RASTER...] -o FILE [--parents] [--size N] [options]", // synopsis
        importHelp,                                                          // help
        {{"input", 'i', false, true},
         {"output", 'o'},
         {"parents", 0, true},
         {"size", 0},
         {"min", 0},
         {"max", 0},
         {"centre", 0},
         {"centre-xy", 0},
         {"vertical-scale", 0},
         {"keep-heights", 0, true},
         {"resampling", 0},
         {"beyond", 0}}, // options: long name, short name, flag, repeatable
        0,               // plain arguments
        runImport,       // run
    };
    return command;
}

} // namespace kestavo::map
