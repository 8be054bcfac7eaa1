#pragma once

#include <string>
#include <vector>

namespace kestavo::map {

// An 8-bit RGB picture, row after row, three bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // Written as the PNG's Description text, which picture viewers show among its properties;
    // none when empty.
    std::string description;
};

std::vector<unsigned char> encodeRgbPng(const RgbImage& image);

} // namespace kestavo::map
