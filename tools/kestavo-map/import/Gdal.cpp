#include "import/Gdal.h"

#include "cli/Errors.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <algorithm>
#include <mutex>

namespace kestavo::map {

// Elevation grids, then the plain picture formats a height map may be drawn in. Each holds its
// samples in the file itself or in side files of the same name (.hdr, .prj, .sdat); none names
// another file or an address. netCDF is opened only in its classic forms (RasterFile). Left out
// on purpose: GeoPackage and MBTiles (SQLite databases, whose views and virtual tables run
// queries), HDF5 and BAG (links to other files), ERDAS Imagine (spill and overview files it
// names), ER Mapper, PDS and ISIS labels (they name their data files), VRT and the web services.
const char* const inputDrivers[] = {
    "GTiff", "SRTMHGT", "AAIGrid", "GRASSASCIIGrid", "netCDF", "EHdr",
    "ENVI",  "USGSDEM", "DTED",    "GSAG",           "GSBG",   "GS7BG",
    "XYZ",   "GTX",     "BT",      "SAGA",           "SIGDEM", "PNG",
    "JPEG",  "BMP",     "PNM",     nullptr};

namespace {

// A mosaic of several inputs is a VRT held in memory, and copies and results are MEM rasters;
// neither may open a file named by an input (VRT is not among the input drivers).
bool kept(const char* name) {
    return CSLFindString(const_cast<char**>(inputDrivers), name) >= 0 ||
           std::string(name) == "MEM" || std::string(name) == "VRT";
}

} // namespace

void startGdal() {
    static std::once_flag once;
    std::call_once(once, [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALAllRegister();
        for (int i = GDALGetDriverCount() - 1; i >= 0; --i) {
            GDALDriverH driver = GDALGetDriver(i);
            if (!kept(GDALGetDriverShortName(driver))) {
                GDALDeregisterDriver(driver);
                GDALDestroyDriver(driver);
            }
        }
        OSRSetPROJEnableNetwork(FALSE);
    });
}

std::string lastGdalError() {
    std::string message = CPLGetLastErrorMsg();
    std::replace(message.begin(), message.end(), '\n', ' ');
    return message;
}

GdalDataset createMemoryRaster(int width, int height, GDALDataType type) {
    GDALDriverH driver = GDALGetDriverByName("MEM");
    GdalDataset dataset(driver != nullptr ? GDALCreate(driver, "", width, height, 1, type, nullptr)
                                          : nullptr);
    if (!dataset) {
        throw MapError("cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
                       " raster in memory: " + lastGdalError());
    }
    return dataset;
}

SpatialReference cloneWithGisAxisOrder(OGRSpatialReferenceH srs) {
    SpatialReference copy(OSRClone(srs));
    OSRSetAxisMappingStrategy(copy.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return copy;
}

Transformation makeTransformation(OGRSpatialReferenceH from, OGRSpatialReferenceH to,
                                  const std::string& what) {
    Transformation transformation(OCTNewCoordinateTransformation(from, to));
    if (!transformation) {
        throw MapError("cannot convert " + what + ": " + lastGdalError());
    }
    return transformation;
}

} // namespace kestavo::map
