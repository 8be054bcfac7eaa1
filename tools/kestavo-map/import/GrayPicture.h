#pragma once

#include <cstdint>
#include <vector>

namespace kestavo::map {

class RasterFile;

// A grayscale picture: pixel (x, y) is pixels[y * width + x], from 0 to maxValue.
struct GrayImage {
    int width = 0;
    int height = 0;
    int maxValue = 255;
    std::vector<std::uint16_t> pixels;
};

struct PictureLimits {
    int maxSide = 16384;
    std::uint64_t maxPixels = std::uint64_t{1} << 26;
};

// The height band of a raster without coordinates, read as a gray picture of 1 to 16 bits a
// pixel. Other sample types, oversized pictures and unreadable data throw a MapError.
GrayImage readGrayPicture(const RasterFile& raster, const PictureLimits& limits = {});

} // namespace kestavo::map
