#pragma once

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <memory>
#include <string>

namespace kestavo::map {

// Owning handles for the GDAL C objects the tool uses.
struct GdalDatasetCloser {
    void operator()(GDALDatasetH dataset) const { GDALClose(dataset); }
};
struct SpatialReferenceReleaser {
    void operator()(OGRSpatialReferenceH srs) const { OSRRelease(srs); }
};
struct TransformationDestroyer {
    void operator()(OGRCoordinateTransformationH transformation) const {
        OCTDestroyCoordinateTransformation(transformation);
    }
};
struct TranslateOptionsFreer {
    void operator()(GDALTranslateOptions* options) const { GDALTranslateOptionsFree(options); }
};
using GdalDataset = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, GdalDatasetCloser>;
using SpatialReference =
    std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SpatialReferenceReleaser>;
using Transformation =
    std::unique_ptr<std::remove_pointer_t<OGRCoordinateTransformationH>, TransformationDestroyer>;

// The drivers inputs are opened with (null-terminated): formats that hold a grid of heights or a
// gray picture in a file. None of them fetches data or reads other files by a name the file
// gives, as VRT, WMS and the like would; where GDAL still could (netCDF-4, overviews a raster
// names), RasterFile refuses the file.
extern const char* const inputDrivers[];

// Registers the drivers once and keeps GDAL's own messages off stderr: the tool reports every
// failure itself, in one line. Only the input drivers stay registered, with MEM and VRT for the
// tool's own in-memory rasters, and PROJ may not fetch grids: nothing the tool does goes out to
// the network.
void startGdal();

// GDAL's last error message on this thread, on one line; empty when there was none.
std::string lastGdalError();

// An in-memory raster of one band.
GdalDataset createMemoryRaster(int width, int height, GDALDataType type);

// A coordinate system with longitude before latitude (x, y), whatever its definition says.
SpatialReference cloneWithGisAxisOrder(OGRSpatialReferenceH srs);

// Transformation between two coordinate systems, or a MapError naming `what`.
Transformation makeTransformation(OGRSpatialReferenceH from, OGRSpatialReferenceH to,
                                  const std::string& what);

} // namespace kestavo::map
