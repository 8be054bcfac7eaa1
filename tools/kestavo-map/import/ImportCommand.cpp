#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "cli/Errors.h"
#include "cli/Numbers.h"
#include "heightfile/Format.h"
#include "heightmap/HeightFile.h"
#include "heightmap/OutputGuard.h"
#include "heightmap/SafeFile.h"
#include "heightmap/StartHeight.h"
#include "import/CoordinateSystem.h"
#include "import/GeoImport.h"
#include "import/GrayPicture.h"
#include "import/HeightAdjust.h"
#include "import/HeightCheck.h"
#include "import/HeightUnit.h"
#include "import/ImportSettings.h"
#include "import/Mosaic.h"
#include "import/PictureImport.h"
#include "import/RasterFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestavo::map {
namespace {

// The ball drops from heightfile::dropHeight; ground this close below it leaves no fall to speak
// of.
constexpr double highCentreWarning = 990.0;
// Less relief than this over the whole map is flat ground to a player, whose ball is 10 across.
constexpr double flatRelief = 1.0;

// Every option value, checked before any file is opened.
struct ImportRequest {
    ImportOptions picture;
    MapCentre centre;
    HeightAdjustment adjustment;
    GeoImportOptions geo;
};

// Inputs are local files: GDAL's virtual paths (/vsicurl/...) and URLs would let a command
// line reach the network or into archives before any check of the file itself.
void checkLocalInput(const std::string& path) {
    if (path.rfind("/vsi", 0) == 0 || path.find("://") != std::string::npos) {
        throw MapError(path + ": import reads local files only, not GDAL virtual paths or URLs");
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
    const std::string check = checkHeights(grid.heights, raster);
    if (!check.empty()) {
        notes.push_back(check);
    }
    const auto [low, high] = std::minmax_element(grid.heights.begin(), grid.heights.end());
    if (*high - *low < flatRelief) {
        char text[200];
        if (*low == *high) {
            std::snprintf(text, sizeof text,
                          "warning: the map is flat, every height %.2f m: the data under it has "
                          "no relief",
                          static_cast<double>(*low));
        } else {
            std::snprintf(text, sizeof text,
                          "warning: the map is flat, its heights within %.2f m (%.2f to %.2f m): "
                          "the data under it has no relief",
                          static_cast<double>(*high) - *low, static_cast<double>(*low),
                          static_cast<double>(*high));
        }
        notes.emplace_back(text);
    }
    double shift = 0.0;
    try {
        shift = adjustHeights(grid, request.adjustment);
    } catch (const MapError& error) {
        // Still one line, with what the heights suggest.
        throw MapError(check.empty()
                           ? error.what()
                           : std::string(error.what()) + "; " + check.substr(check.find(": ") + 2));
    }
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
                      centreHeight(grid), heightfile::dropHeight);
        notes.emplace_back(text);
    }
    return grid;
}

// What --help prints under the usage line, before the options' own lines.
const char* const importHelp = R"(
      Turn an elevation grid (GeoTIFF, SRTM .hgt, Esri ASCII grid or .bil,
      classic netCDF, ENVI, USGS .dem, DTED, Surfer .grd, XYZ, .gtx, SAGA,
      VTP .bt, SIGDEM, GRASS ASCII) or a grayscale picture (PNG) into a height
      map. Local files only: .vrt files, GeoPackages and other databases,
      GDAL's /vsi paths and URLs are refused, and so is an output that is an
      input. Heights in feet or another unit the file names become metres.
      A georeferenced raster comes at true scale, one unit a metre: a 61.44 km
      square around its middle, projected around that centre so nothing is
      squashed. Repeat -i for tiles: they are joined into one raster first
      (same coordinate system and height unit). Voids are filled from around
      them; how much of the map has data is reported when it is not all. The
      heights are shifted so the centre sits at 150, like a generated map's,
      and the shift is reported.
)";

class ImportCommand : public Command {
public:
    ImportCommand() : Command("import", importHelp) { declareImportOptions(*this, settings); }

    int run() override {
        ImportRequest request{settings.picture, {}, settings.adjustment, settings.geo};
        if (given("centre")) {
            request.centre = {MapCentre::Kind::LatLon, settings.latLon.first,
                              settings.latLon.second};
        } else if (given("centre-xy")) {
            request.centre = {MapCentre::Kind::RasterXy, settings.rasterXy.first,
                              settings.rasterXy.second};
        }
        SpatialReference givenSrs;
        if (given("srs")) {
            givenSrs = parseCoordinateSystem("srs", settings.srsText);
        }
        request.adjustment.shiftToStart = !settings.keepHeights;
        request.geo.seaBeyond = settings.beyond == "sea";
        const std::vector<std::string>& inputs = settings.inputs;
        const std::string& output = settings.output;
        for (const std::string& input : inputs) {
            checkLocalInput(input);
        }
        refuseOverwritingInputs(output, inputs);
        // A file --srs names is an input too.
        if (given("srs")) {
            refuseOverwritingInputs(output, {settings.srsText});
        }
        // Opened before any work, so a missing or read-only folder fails at once.
        SafeFile file(output, outputFolders(settings.parents));
        std::vector<RasterFile> rasters;
        rasters.reserve(inputs.size());
        std::vector<std::string> notes;
        for (const std::string& input : inputs) {
            RasterFile& raster = rasters.emplace_back(input);
            // Side files count too: a .prj, .hdr or .aux.xml of the input.
            refuseOverwritingInputs(output, raster.files());
            const std::string prj = readSidePrj(raster);
            if (!prj.empty()) {
                refuseOverwritingInputs(output, {prj});
            }
            if (givenSrs && raster.placed()) {
                applyGivenSrs(raster, givenSrs.get());
            }
            if (!raster.georeferenced()) {
                // A grid on the Earth without its scale is no picture, whatever its samples.
                if (raster.placed() && !raster.pictureFormat()) {
                    throw MapError(input +
                                   " has a pixel-to-map transform but no coordinate system, so "
                                   "the size of its cells is unknown: " +
                                   coordinateSystemHint(raster, "srs"));
                }
                continue;
            }
            if (raster.width() < 2 || raster.height() < 2) {
                throw MapError(input + " has " + std::to_string(raster.width()) + " x " +
                               std::to_string(raster.height()) +
                               " samples; a map needs at least 2 x 2 to have any relief");
            }
            const HeightUnit& unit = raster.heightUnit();
            if (!unit.known) {
                notes.push_back("warning: " + input + " gives its heights in '" + unit.name +
                                "', a unit import does not know; they are taken as metres");
            }
        }
        const std::string& input = inputs.front();
        HeightGrid grid;
        if (rasters.front().georeferenced()) {
            refuse(givenNotFor(InputKind::Georeferenced),
                   "is for pictures without coordinates; " + input +
                       " is georeferenced and keeps its heights (see --vertical-scale)");
            grid = rasters.size() == 1
                       ? importAtTrueScale(rasters.front(), input, request, notes)
                       : importAtTrueScale(buildMosaic(rasters), "", request, notes);
        } else {
            if (rasters.size() > 1) {
                throw UsageError("import: several -i are for georeferenced tiles; " + input +
                                 " is a picture without coordinates");
            }
            // Read first: samples that are no picture are refused as such, whatever else is given.
            const GrayImage picture = readGrayPicture(rasters.front());
            refuse(givenNotFor(InputKind::Picture),
                   "needs a georeferenced raster; " + input + " has no coordinate system");
            grid = importGrayImage(picture, request.picture);
        }
        // Told only once the map is safely written, so a failure stays a single line.
        writeHeights(file, grid);
        file.commit();
        for (const std::string& note : notes) {
            std::fprintf(stderr, "kestavo-map: %s\n", note.c_str());
        }
        return 0;
    }

private:
    // An input in another coordinate system than --srs is refused unless --override-srs.
    void applyGivenSrs(RasterFile& raster, OGRSpatialReferenceH srs) const;
    // An option that does not apply to this kind of input is a mistake worth pointing out.
    static void refuse(const Option* option, const std::string& why);

    ImportSettings settings;
};

void ImportCommand::applyGivenSrs(RasterFile& raster, OGRSpatialReferenceH srs) const {
    if (raster.georeferenced()) {
        OGRSpatialReferenceH own = GDALGetSpatialRef(raster.dataset());
        if (sameCoordinateSystem(own, srs)) {
            return;
        }
        if (!settings.overrideSrs) {
            const auto [ownName, givenName] = describeBoth(own, srs);
            throw MapError(raster.path() + " is in " + ownName + ", not in " + givenName +
                           " as --srs says; --override-srs reads it in --srs's all the same");
        }
    }
    raster.assignSpatialRef(srs);
}

void ImportCommand::refuse(const Option* option, const std::string& why) {
    if (option != nullptr) {
        throw UsageError("import: --" + option->name() + " " + why);
    }
}

} // namespace

std::unique_ptr<Command> makeImportCommand() {
    return std::make_unique<ImportCommand>();
}

} // namespace kestavo::map
