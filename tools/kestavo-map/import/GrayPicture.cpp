/*
 * Turns a raster's height band into a GrayImage in memory. The sample type is checked first, then
 * the size, and only then is the pixel buffer allocated and filled, so a refused raster costs no
 * large allocation. Failures leave as a MapError that names the file.
 */
#include "import/GrayPicture.h"

#include "cli/Errors.h"
#include "import/RasterFile.h"

#include <cstdlib>

namespace kestavo::map {
namespace {

// PNGs of 1, 2 or 4 bits (and 12-bit TIFFs) come as bytes or words with NBITS set.
int bitsPerPixel(GDALRasterBandH band, GDALDataType type) {
    const int full = type == GDT_Byte ? 8 : 16;
    const char* nbits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    const int bits = nbits != nullptr ? std::atoi(nbits) : full;
    // NBITS that is missing, not a number (atoi gives 0) or wider than the type falls back to the
    // full width.
    return bits >= 1 && bits <= full ? bits : full;
}

} // namespace

GrayImage readGrayPicture(const RasterFile& raster, const PictureLimits& limits) {
    const GDALDataType type = GDALGetRasterDataType(raster.band());
    if (type != GDT_Byte && type != GDT_UInt16) {
        throw MapError(raster.path() + " has no coordinate system, and its " +
                       GDALGetDataTypeName(type) +
                       " samples are no gray picture: import needs the coordinate system to "
                       "know their scale (for an ASCII grid, a .prj file beside it)");
    }
    const int width = raster.width();
    const int height = raster.height();
    // Both caps matter: 16384 x 16384 passes the default side limit but has 2^28 pixels, over the
    // 2^26 allowed. The product is taken in 64 bits so it cannot overflow int.
    if (width > limits.maxSide || height > limits.maxSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limits.maxPixels) {
        throw MapError(raster.path() + " is too large (" + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels; at most " +
                       std::to_string(limits.maxPixels) + " pixels, " +
                       std::to_string(limits.maxSide) + " a side)");
    }
    GrayImage image;
    image.width = width;
    image.height = height;
    // 4 bits give 15, 16 bits give 65535.
    image.maxValue = (1 << bitsPerPixel(raster.band(), type)) - 1;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // GDAL widens bytes to 16 bits without rescaling.
    if (GDALRasterIO(raster.band(), GF_Read, 0, 0, width, height, image.pixels.data(), width,
                     height, GDT_UInt16, 0, 0) != CE_None) {
        throw MapError("cannot read " + raster.path() + ": " + lastGdalError());
    }
    return image;
}

} // namespace kestavo::map
