#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestavo::map {

// A grayscale picture: pixel (x, y) is pixels[y * width + x], from 0 to maxValue.
struct GrayImage {
    int width = 0;
    int height = 0;
    int maxValue = 255;
    std::vector<std::uint16_t> pixels;
};

struct PngLimits {
    std::uint32_t maxSide = 16384;
    std::uint64_t maxPixels = std::uint64_t{1} << 26;
};

// Decodes an 8- or 16-bit (or 1/2/4-bit) grayscale PNG, with or without alpha (alpha is
// dropped). Colour and palette PNGs, damaged data and oversized pictures throw a MapError.
GrayImage decodeGrayPng(const unsigned char* data, std::size_t size, const PngLimits& limits = {});

} // namespace kestavo::map
