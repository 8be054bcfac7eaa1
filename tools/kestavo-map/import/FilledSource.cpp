#include "import/FilledSource.h"

#include "cli/Errors.h"
#include "import/LocalGrid.h"
#include "import/MembraneFill.h"
#include "import/RasterFile.h"
#include "import/SourceWindow.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

// Every step-th pixel of every step-th row, picked here rather than by GDAL's decimation so
// that where each one lies is known exactly.
template <typename T>
void readEveryStep(GDALRasterBandH band, const SourceWindow& window, GDALDataType type,
                   std::vector<T>& out, const std::string& path) {
    std::vector<T> line(static_cast<std::size_t>(window.width));
    const int width = window.readWidth();
    out.resize(static_cast<std::size_t>(width) * window.readHeight());
    for (int i = 0; i < window.readHeight(); ++i) {
        if (GDALRasterIO(band, GF_Read, window.column, window.row + i * window.step, window.width,
                         1, line.data(), window.width, 1, type, 0, 0) != CE_None) {
            throw MapError("cannot read " + path + ": " + lastGdalError());
        }
        for (int j = 0; j < width; ++j) {
            out[static_cast<std::size_t>(i) * width + j] =
                line[static_cast<std::size_t>(j) * window.step];
        }
    }
}

// Marks the voids (valid 0, height NaN) and turns every other sample into metres; returns how
// many voids there are.
std::size_t markVoids(const RasterFile& raster, std::vector<float>& heights,
                      std::vector<unsigned char>& valid) {
    const bool int16 = GDALGetRasterDataType(raster.band()) == GDT_Int16;
    const double scale = GDALGetRasterScale(raster.band(), nullptr);
    const double offset = GDALGetRasterOffset(raster.band(), nullptr);
    const double metres = metresPerUnit(raster.band());
    std::size_t voids = 0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (valid[i] == 0 || !std::isfinite(heights[i]) || (int16 && heights[i] == -32768.0f)) {
            valid[i] = 0;
            heights[i] = std::numeric_limits<float>::quiet_NaN();
            ++voids;
        } else {
            valid[i] = 255;
            heights[i] = static_cast<float>((heights[i] * scale + offset) * metres);
        }
    }
    return voids;
}

// The pixel-to-map transform of the copy: its pixel j is centred on pixel column + j * step
// of the raster.
std::array<double, 6> copyTransform(const RasterFile& raster, const SourceWindow& window) {
    const std::array<double, 6>& t = raster.pixelToMap();
    const double x = window.column + 0.5 - window.step / 2.0;
    const double y = window.row + 0.5 - window.step / 2.0;
    const double step = window.step;
    return {t[0] + t[1] * x + t[2] * y, t[1] * step, t[2] * step,
            t[3] + t[4] * x + t[5] * y, t[4] * step, t[5] * step};
}

} // namespace

FilledSource readFilledSource(const RasterFile& raster, const LocalGrid& grid) {
    const SourceWindow window = findSourceWindow(raster, grid);
    std::vector<float> heights;
    std::vector<unsigned char> valid;
    readEveryStep(raster.band(), window, GDT_Float32, heights, raster.path());
    readEveryStep(GDALGetMaskBand(raster.band()), window, GDT_Byte, valid, raster.path());
    const std::size_t voids = markVoids(raster, heights, valid);
    if (voids == heights.size()) {
        throw MapError(raster.path() + " holds no heights within the map around the centre");
    }

    const int width = window.readWidth();
    const int height = window.readHeight();
    if (voids > 0) {
        fillMembrane(heights, width, height, valid);
    }
    FilledSource source;
    source.heights = createMemoryRaster(width, height, GDT_Float32);
    GDALRasterBandH band = GDALGetRasterBand(source.heights.get(), 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, width, height, heights.data(), width, height,
                     GDT_Float32, 0, 0) != CE_None) {
        throw MapError("cannot hold " + raster.path() + " in memory: " + lastGdalError());
    }
    std::array<double, 6> transform = copyTransform(raster, window);
    if (voids > 0) {
        source.known = createMemoryRaster(width, height, GDT_Byte);
        if (GDALRasterIO(GDALGetRasterBand(source.known.get(), 1), GF_Write, 0, 0, width, height,
                         valid.data(), width, height, GDT_Byte, 0, 0) != CE_None) {
            throw MapError("cannot mark the voids: " + lastGdalError());
        }
        GDALSetGeoTransform(source.known.get(), transform.data());
        GDALSetSpatialRef(source.known.get(), GDALGetSpatialRef(raster.dataset()));
    }
    GDALSetGeoTransform(source.heights.get(), transform.data());
    GDALSetSpatialRef(source.heights.get(), GDALGetSpatialRef(raster.dataset()));
    return source;
}

} // namespace kestavo::map
