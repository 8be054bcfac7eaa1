#include "import/Gdal.h"

#include "cli/Errors.h"

#include <cpl_error.h>

#include <algorithm>
#include <mutex>

namespace kestavo::map {

void startGdal() {
    static std::once_flag once;
    std::call_once(once, [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALAllRegister();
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
