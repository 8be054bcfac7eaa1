/*
 * Turns a raster into a height map by one of two routes, chosen by whether the raster is
 * georeferenced. All option values are parsed into an ImportRequest first, and only then is the
 * raster opened. A georeferenced one is sampled at true scale around a centre, then scaled and
 * shifted; any other is read as a gray picture and stretched between two heights. Options
 * belonging to the other route are refused, and both routes end in the same write and commit.
 */
#include "Commands.h"
#include "Errors.h"
#include "GameWorld.h"
#include "GeoImport.h"
#include "GrayPicture.h"
#include "HeightAdjust.h"
#include "HeightFile.h"
#include "Numbers.h"
#include "PictureImport.h"
#include "RasterFile.h"
#include "SafeFile.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace kestavo::map {
namespace {

// The ball drops from dropHeight; ground this close below it leaves no fall to speak of.
constexpr double highCentreWarning = 990.0;
// The largest factor accepted; the usage text names the same limit.
constexpr double maxVerticalScale = 100.0;

// Every option value, checked before any file is opened.
struct ImportRequest {
    // Its size serves both routes, while minHeight and maxHeight matter to pictures alone.
    ImportOptions picture;
    MapCentre centre;
    HeightAdjustment adjustment;
};

// With neither option the default MapCentre is returned, which stands for the raster's own middle.
MapCentre parseCentre(const CommandLine& line) {
    if (line.has("centre") && line.has("centre-xy")) {
        throw UsageError("import: give --centre or --centre-xy, not both");
    }
    if (line.has("centre")) {
        const std::string& text = line.required("centre");
        const auto [latitude, longitude] = parseNumberPair("--centre", text, "LAT,LON");
        // The limits themselves are allowed, so a pole or the 180th meridian can be named.
        if (std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0) {
            throw UsageError("--centre must be LAT,LON with latitude from -90 to 90 and "
                             "longitude from -180 to 180, not '" +
                             text + "'");
        }
        // Latitude comes first here, while the RasterXy kind below holds x first, so the two
        // numbers can only be read together with the kind.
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
    // Compares whatever is in force, given or default: --min 3000 alone is refused against the
    // default maximum of 2500. Equal heights are refused too, as they leave no range to stretch
    // the grays over.
    if (!(request.picture.minHeight < request.picture.maxHeight)) {
        throw UsageError("import: --min must be below --max");
    }
    request.centre = parseCentre(line);
    if (line.has("vertical-scale")) {
        request.adjustment.verticalScale = parsePositiveNumber(
            "--vertical-scale", line.required("vertical-scale"), maxVerticalScale);
    }
    // Shifting is the default; the flag's mere presence turns it off.
    request.adjustment.shiftToStart = !line.has("keep-heights");
    return request;
}

// An option that does not apply to this kind of input is a mistake worth pointing out.
void refuseOptions(const CommandLine& line, std::initializer_list<const char*> names,
                   const std::string& why) {
    // Names the first listed option that was given, even if its value equals the default. The text
    // in why must carry on the sentence after the option's name.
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
    // Changes the grid in place, so the centre height read further down is the adjusted one.
    const double shift = adjustHeights(grid, request.adjustment);
    char text[200];
    // A shifted centre sits at startHeight, far below the warning level, so the warning is needed
    // only when heights are kept. The sign is always printed: 150 appears as +150.00.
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
        // If the heights are kept and the centre is below 990, note stays empty.
        note = text;
    }
    return grid;
}

} // namespace

int runImport(const CommandLine& line) {
    const std::string& input = line.required("input");
    const std::string& output = line.required("output");
    // Bad values and clashing options fail here, before the raster is touched.
    const ImportRequest request = parseRequest(line);
    const RasterFile raster(input);
    HeightGrid grid;
    std::string note;
    if (raster.georeferenced()) {
        // This check has to wait until the raster is open, since only then is its kind known.
        // --size and --parents suit both kinds and appear in neither list.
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
    SafeFile file(output, outputFolders(line));
    // The grid is complete before the output is opened, so a raster that cannot be imported leaves
    // the output path untouched.
    writeHeights(file, grid);
    file.commit();
    // Empty for every picture, as only the true-scale route sets it.
    if (!note.empty()) {
        std::fprintf(stderr, "kestavo-map: %s\n", note.c_str());
    }
    return 0;
}

} // namespace kestavo::map
