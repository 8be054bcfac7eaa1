#include "terrain/HeightData.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

int gridSide(std::size_t bytes) {
    const std::uint64_t root = heightfile::sideForBytes(bytes);
    return root > INT32_MAX ? INT32_MAX : static_cast<int>(root);
}

HeightRange heightRange(const float* samples, int side) {
    HeightRange range{0.0f, -FLT_MAX};
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        if (sample < range.minHeight) {
            range.minHeight = sample;
        }
        if (sample > range.maxHeight) {
            range.maxHeight = sample;
        }
    }
    return range;
}

std::size_t repairHeights(float* samples, int side) {
    std::size_t replaced = 0;
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (std::size_t i = 0; i < count; ++i) {
        if (!usableHeight(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}
