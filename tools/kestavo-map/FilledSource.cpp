/*
 * Reads the part of a raster that a map needs into an in-memory raster of heights in metres, with
 * the voids filled. A source window sets which rows and columns are read and how many are skipped
 * between them. Heights and validity are read through that same window, so one index serves both;
 * they are then converted, stored and patched. Last, the copy gets its own transform and the
 * raster's coordinate system, so it still lies in the right place on the map.
 */
#include "FilledSource.h"

#include "Errors.h"
#include "LocalGrid.h"
#include "RasterFile.h"
#include "SourceWindow.h"
#include "VoidFill.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

// Metres per unit of the raster's heights; unnamed or unknown units are taken as metres.
double metresPerUnit(GDALRasterBandH band) {
    // The comparison is exact, capitals included, so "Feet" falls through to metres.
    const std::string unit = GDALGetRasterUnitType(band);
    if (unit == "ft" || unit == "foot" || unit == "feet") {
        return 0.3048;
    }
    // The survey foot is slightly longer than the 0.3048 m foot: over 10000 ft the two differ by
    // about 6 mm.
    if (unit == "US survey foot" || unit == "ftUS" || unit == "us-ft") {
        return 1200.0 / 3937.0;
    }
    return 1.0;
}

// Every step-th pixel of every step-th row, picked here rather than by GDAL's decimation so
// that where each one lies is known exactly.
template <typename T>
void readEveryStep(GDALRasterBandH band, const SourceWindow& window, GDALDataType type,
                   std::vector<T>& out, const std::string& path) {
    // Holds one full-resolution row, so memory beyond the result stays at a single row however
    // large the step.
    std::vector<T> line(static_cast<std::size_t>(window.width));
    const int width = window.readWidth();
    out.resize(static_cast<std::size_t>(width) * window.readHeight());
    for (int i = 0; i < window.readHeight(); ++i) {
        // Source and buffer are both window.width by 1, so GDAL has nothing to resample.
        if (GDALRasterIO(band, GF_Read, window.column, window.row + i * window.step, window.width,
                         1, line.data(), window.width, 1, type, 0, 0) != CE_None) {
            throw MapError("cannot read " + path + ": " + lastGdalError());
        }
        for (int j = 0; j < width; ++j) {
            // With step 4 this takes columns 0, 4, 8 and so on of the window; (readWidth() - 1) *
            // step must stay below window.width.
            out[static_cast<std::size_t>(i) * width + j] =
                line[static_cast<std::size_t>(j) * window.step];
        }
    }
}

} // namespace

GdalDataset readFilledSource(const RasterFile& raster, const LocalGrid& grid) {
    const SourceWindow window = findSourceWindow(raster, grid);
    const int width = window.readWidth();
    const int height = window.readHeight();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<float> heights;
    std::vector<unsigned char> valid;
    readEveryStep(raster.band(), window, GDT_Float32, heights, raster.path());
    // GDAL's mask band is 0 where a pixel has no data, whichever way the raster marks that.
    readEveryStep(GDALGetMaskBand(raster.band()), window, GDT_Byte, valid, raster.path());

    const bool int16 = GDALGetRasterDataType(raster.band()) == GDT_Int16;
    const double scale = GDALGetRasterScale(raster.band(), nullptr);
    const double offset = GDALGetRasterOffset(raster.band(), nullptr);
    const double metres = metresPerUnit(raster.band());
    std::size_t voids = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // -32768 is the usual void mark in 16-bit elevation data such as SRTM, and counts as one
        // here even if the raster declares no such value. The test needs the raw number, so it
        // comes before scaling.
        if (valid[i] == 0 || !std::isfinite(heights[i]) || (int16 && heights[i] == -32768.0f)) {
            valid[i] = 0;
            heights[i] = std::numeric_limits<float>::quiet_NaN();
            ++voids;
        } else {
            valid[i] = 255;
            // Scale and offset give the height in the raster's unit, and only then comes the unit:
            // raw 100 with scale 0.1, offset 5 and feet is 15 ft, or 4.572 m.
            heights[i] = static_cast<float>((heights[i] * scale + offset) * metres);
        }
    }
    // With no valid height at all there is nothing to fill the voids from.
    if (voids == count) {
        throw MapError(raster.path() + " holds no heights within the map around the centre");
    }

    GdalDataset source = createMemoryRaster(width, height, GDT_Float32);
    GDALRasterBandH band = GDALGetRasterBand(source.get(), 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, width, height, heights.data(), width, height,
                     GDT_Float32, 0, 0) != CE_None) {
        throw MapError("cannot hold " + raster.path() + " in memory: " + lastGdalError());
    }
    if (voids > 0) {
        // valid now holds just 0 for a void and 255 for a height, in the same order as the band's
        // pixels.
        fillVoids(band, valid);
    }
    const std::array<double, 6>& transform = raster.pixelToMap();
    // Pixel j of the copy is centred on pixel column + j * step of the raster.
    const double x = window.column + 0.5 - window.step / 2.0;
    // With row 10 and step 4, y is 8.5; the centre of the copy's first pixel lies half a pixel
    // further, at 8.5 + 2 = 10.5, the middle of row 10. With step 1, y is simply the window's row.
    const double y = window.row + 0.5 - window.step / 2.0;
    const double step = window.step;
    // The origin moves to (x, y) through the full transform, row and column terms alike, so
    // rotated rasters stay in place; the other terms grow by step because each pixel now spans
    // that many.
    const double windowTransform[6] = {
        transform[0] + transform[1] * x + transform[2] * y,
        transform[1] * step,
        transform[2] * step,
        transform[3] + transform[4] * x + transform[5] * y,
        transform[4] * step,
        transform[5] * step,
    };
    // The cast only suits the setter's parameter type; the six numbers are input to it.
    GDALSetGeoTransform(source.get(), const_cast<double*>(windowTransform));
    GDALSetSpatialRef(source.get(), GDALGetSpatialRef(raster.dataset()));
    return source;
}

} // namespace kestavo::map
