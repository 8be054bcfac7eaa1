#pragma once

#include "import/Gdal.h"
#include "import/HeightUnit.h"

#include <array>
#include <string>
#include <vector>

namespace kestavo::map {

// A raster file opened with GDAL, reduced to the one band that holds heights: a gray band,
// with any alpha band ignored. Several other bands, colour and palettes are refused.
class RasterFile {
public:
    // `drivers` limits which GDAL drivers may open it (a null-terminated list), or null for the
    // input drivers.
    explicit RasterFile(const std::string& path, const char* const* drivers = nullptr);
    // A raster the tool made (a mosaic of several inputs), named `name` in messages, with the
    // height unit of the files it was made from and the rasters in memory it reads from.
    RasterFile(GdalDataset dataset, const std::string& name, HeightUnit unit,
               std::vector<GdalDataset> sources = {});

    const std::string& path() const { return sourcePath; }
    // Every file GDAL reads for it: the file itself and its side files.
    std::vector<std::string> files() const;
    GDALDatasetH dataset() const { return openedDataset.get(); }
    GDALRasterBandH band() const { return heightBand; }
    // Worked out once, when opened and when given another coordinate system.
    const HeightUnit& heightUnit() const { return unit; }
    int width() const { return GDALGetRasterXSize(openedDataset.get()); }
    int height() const { return GDALGetRasterYSize(openedDataset.get()); }
    // A pixel-to-map transform and a coordinate system: true scale is known.
    bool georeferenced() const { return hasPlacement; }
    // A pixel-to-map transform, with or without a coordinate system: a grid on the Earth, never
    // a picture, even when it lacks the coordinate system that gives its scale.
    bool placed() const { return hasTransform; }
    // In a picture format (PNG, JPEG, BMP, PNM), which a world file may place but which holds
    // pixels, not heights.
    bool pictureFormat() const;
    // GDAL's short name for the driver that read it (AAIGrid, EHdr...).
    std::string driverName() const;
    // Reads it in this coordinate system instead of its own (or none), without writing anything
    // beside it: a copy in memory refers to the file.
    void assignSpatialRef(OGRSpatialReferenceH srs);
    // GDAL's affine transforms from (column, row) to the raster's coordinates and back; only
    // meaningful when georeferenced.
    const std::array<double, 6>& pixelToMap() const { return toMap; }
    const std::array<double, 6>& mapToPixel() const { return toPixel; }

private:
    void findHeightBand();
    // What GDAL says when the last row of heights cannot be read; empty when it can.
    std::string lastRowProblem() const;

    std::string sourcePath;
    std::vector<GdalDataset> heldSources; // closed after the dataset that reads them
    GdalDataset openedDataset;
    GDALRasterBandH heightBand = nullptr;
    HeightUnit unit;
    bool hasPlacement = false;
    bool hasTransform = false;
    std::array<double, 6> toMap{};
    std::array<double, 6> toPixel{};
};

} // namespace kestavo::map
