#include "import/RasterFile.h"

#include "cli/Errors.h"
#include "heightmap/InputFile.h"
#include "import/RefusedFormats.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <memory>
#include <utility>
#include <vector>

namespace kestavo::map {
namespace {

std::string describeBands(const std::vector<GDALColorInterp>& colours, bool alpha) {
    if (colours.size() == 3 && colours[0] == GCI_RedBand && colours[1] == GCI_GreenBand &&
        colours[2] == GCI_BlueBand) {
        return std::string(" is a colour picture (") + (alpha ? "RGBA" : "RGB") +
               "); save the height map in grayscale";
    }
    return " has " + std::to_string(colours.size()) +
           " bands; import takes a raster with a single band of heights";
}

// The drivers the file may be opened with: netCDF only for a classic netCDF file, since the
// library would read netCDF-4 (HDF5) datasets from whatever other files they name.
std::vector<const char*> driversFor(const std::string& path, const char* const* drivers) {
    const bool classic = classicNetcdf(path);
    std::vector<const char*> allowed;
    for (const char* const* name = drivers; *name != nullptr; ++name) {
        if (classic || std::string(*name) != "netCDF") {
            allowed.push_back(*name);
        }
    }
    allowed.push_back(nullptr);
    return allowed;
}

// A file that one of the kept but not allowed drivers knows (a VRT, netCDF-4) gets its own
// message.
void refuseOtherKinds(const std::string& path, const char* const* drivers) {
    GDALDriverH driver = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr);
    if (driver == nullptr) {
        return;
    }
    const char* name = GDALGetDriverShortName(driver);
    if (CSLFindString(const_cast<char**>(drivers), name) < 0) {
        const std::string refused = refusedFormat(path);
        if (!refused.empty()) {
            throw MapError(path + " " + refused);
        }
        throw MapError(path + " is a " + GDALGetDriverLongName(driver) +
                       " file, which may name other files or network addresses; import reads "
                       "only rasters that hold their heights themselves");
    }
}

} // namespace

RasterFile::RasterFile(const std::string& path, const char* const* drivers) : sourcePath(path) {
    startGdal();
    if (drivers == nullptr) {
        drivers = inputDrivers;
    }
    // GDAL would wait on a FIFO and treat some folders as rasters; plain files only, except for
    // GDAL's in-memory files (/vsimem/).
    if (path.rfind("/vsimem/", 0) != 0) {
        InputFile check(path);
    }
    const std::vector<const char*> allowed = driversFor(path, drivers);
    refuseOtherKinds(path, allowed.data());
    CPLErrorReset();
    openedDataset.reset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, allowed.data(),
                                   nullptr, nullptr));
    if (!openedDataset) {
        const std::string reason = lastGdalError();
        if (reportsDamage(reason)) {
            throw MapError(path + " is damaged or truncated: " + reason);
        }
        const std::string refused = refusedFormat(path);
        if (!refused.empty()) {
            throw MapError(path + " " + refused);
        }
        if (reason.empty()) {
            throw MapError(path + " is not a raster GDAL can read: neither an elevation grid nor "
                                  "a picture in any format it knows");
        }
        throw MapError("cannot read " + path + ": " + reason);
    }
    // GDAL opens whatever file this names as the raster's overviews, and takes heights from it
    // wherever a coarser copy will do. The overviews a raster's own name gives (FILE.ovr) stay.
    const char* overviews = GDALGetMetadataItem(openedDataset.get(), "OVERVIEW_FILE", "OVERVIEWS");
    if (overviews != nullptr) {
        throw MapError(path + " names " + overviews +
                       " as its overviews (OVERVIEW_FILE, in its .aux.xml or its own metadata); "
                       "import reads no file that an input names: remove that entry");
    }
    // A cut-off file often still opens, missing what its end held (a GeoTIFF's coordinate
    // system, the last rows); GDAL says so, and its last row cannot be read.
    std::string damage = CPLGetLastErrorType() == CE_Failure ? lastGdalError() : "";
    findHeightBand();
    if (damage.empty()) {
        damage = lastRowProblem();
    }
    if (!damage.empty()) {
        throw MapError(path + " is damaged or truncated: " + damage);
    }
}

RasterFile::RasterFile(GdalDataset dataset, const std::string& name, HeightUnit unit,
                       std::vector<GdalDataset> sources)
    : sourcePath(name), heldSources(std::move(sources)), openedDataset(std::move(dataset)) {
    findHeightBand();
    this->unit = std::move(unit);
}

std::vector<std::string> RasterFile::files() const {
    std::vector<std::string> names;
    char** list = GDALGetFileList(openedDataset.get());
    for (char** name = list; name != nullptr && *name != nullptr; ++name) {
        names.emplace_back(*name);
    }
    CSLDestroy(list);
    return names;
}

std::string RasterFile::lastRowProblem() const {
    std::vector<double> row(static_cast<std::size_t>(width()));
    CPLErrorReset();
    if (GDALRasterIO(heightBand, GF_Read, 0, height() - 1, width(), 1, row.data(), width(), 1,
                     GDT_Float64, 0, 0) != CE_None) {
        const std::string reason = lastGdalError();
        return reason.empty() ? "its last row cannot be read" : reason;
    }
    return "";
}

void RasterFile::findHeightBand() {
    const std::string& path = sourcePath;
    std::vector<GDALColorInterp> colours;
    bool alpha = false;
    for (int i = 1; i <= GDALGetRasterCount(openedDataset.get()); ++i) {
        GDALRasterBandH band = GDALGetRasterBand(openedDataset.get(), i);
        const GDALColorInterp colour = GDALGetRasterColorInterpretation(band);
        if (colour == GCI_AlphaBand) {
            alpha = true;
            continue;
        }
        colours.push_back(colour);
        heightBand = band;
    }
    if (colours.empty()) {
        throw MapError(path + " holds no band of heights");
    }
    if (colours.size() > 1) {
        throw MapError(path + describeBands(colours, alpha));
    }
    if (colours[0] == GCI_PaletteIndex) {
        throw MapError(path + " is a palette picture; save the height map in grayscale");
    }
    // GDAL gives the identity for a raster it has no transform for.
    const std::array<double, 6> identity = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    hasTransform = GDALGetGeoTransform(openedDataset.get(), toMap.data()) == CE_None &&
                   toMap != identity && GDALInvGeoTransform(toMap.data(), toPixel.data()) != 0;
    hasPlacement = hasTransform && GDALGetSpatialRef(openedDataset.get()) != nullptr;
    unit = kestavo::map::heightUnit(heightBand);
}

bool RasterFile::pictureFormat() const {
    const std::string name = driverName();
    return name == "PNG" || name == "JPEG" || name == "BMP" || name == "PNM";
}

std::string RasterFile::driverName() const {
    GDALDriverH driver = GDALGetDatasetDriver(openedDataset.get());
    return driver != nullptr ? GDALGetDriverShortName(driver) : "";
}

void RasterFile::assignSpatialRef(OGRSpatialReferenceH srs) {
    char* wkt = nullptr;
    const char* const format[] = {"FORMAT=WKT2_2019", nullptr};
    if (OSRExportToWktEx(srs, &wkt, format) != OGRERR_NONE || wkt == nullptr) {
        CPLFree(wkt);
        throw MapError("cannot use the coordinate system given for " + sourcePath + ": " +
                       lastGdalError());
    }
    const std::string text = wkt;
    CPLFree(wkt);
    // A VRT in memory, unlike setting it on the file's own dataset, writes no .aux.xml beside
    // the input.
    const char* args[] = {"-of", "VRT", "-a_srs", text.c_str(), nullptr};
    std::unique_ptr<GDALTranslateOptions, TranslateOptionsFreer> options(
        GDALTranslateOptionsNew(const_cast<char**>(args), nullptr));
    int usageError = 0;
    GdalDataset copy(options ? GDALTranslate("", openedDataset.get(), options.get(), &usageError)
                             : nullptr);
    if (!copy) {
        throw MapError("cannot use the coordinate system given for " + sourcePath + ": " +
                       lastGdalError());
    }
    heldSources.insert(heldSources.begin(), std::move(openedDataset));
    openedDataset = std::move(copy);
    findHeightBand();
}

} // namespace kestavo::map
