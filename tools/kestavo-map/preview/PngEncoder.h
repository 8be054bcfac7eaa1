#pragma once

#include <vector>

namespace kestavo::map {

// An 8-bit RGB picture, row after row, three bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

std::vector<unsigned char> encodeRgbPng(const RgbImage& image);

} // namespace kestavo::map
