/*
 * Fills a band's gaps in place: the caller's validity bytes become an in-memory mask, which tells
 * GDAL's fill which samples to replace.
 */
#include "import/VoidFill.h"

#include "cli/Errors.h"

#include <gdal_alg.h>

#include <cmath>

namespace kestavo::map {

void fillVoids(GDALRasterBandH heights, const std::vector<unsigned char>& valid) {
    const int width = GDALGetRasterBandXSize(heights);
    const int height = GDALGetRasterBandYSize(heights);
    GdalDataset mask = createMemoryRaster(width, height, GDT_Byte);
    GDALRasterBandH maskBand = GDALGetRasterBand(mask.get(), 1);
    // The bytes are read packed, row after row, so `valid` must hold width times height of them.
    if (GDALRasterIO(maskBand, GF_Write, 0, 0, width, height,
                     const_cast<unsigned char*>(valid.data()), width, height, GDT_Byte, 0,
                     0) != CE_None) {
        throw MapError("cannot mark the voids: " + lastGdalError());
    }
    // Its working copies stay in memory rather than in temporary files.
    const char* options[] = {"TEMP_FILE_DRIVER=MEM", nullptr};
    // Width plus height exceeds the diagonal, so no valid sample is out of reach: on a 3 by 4
    // raster, 7 against 5.
    const double reach = static_cast<double>(width) + height;
    if (GDALFillNodata(heights, maskBand, reach, 0, 0, const_cast<char**>(options), nullptr,
                       nullptr) != CE_None) {
        throw MapError("cannot fill the voids: " + lastGdalError());
    }
}

} // namespace kestavo::map
