#include "terrain/HeightData.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

std::size_t integerSquareRoot(std::size_t value) {
    std::size_t root = static_cast<std::size_t>(std::sqrt(static_cast<long double>(value)));
    // The floating-point guess may be one off either way for large values.
    while (root > 0 && root * root > value) {
        --root;
    }
    // Compared by division so the square of root + 1 cannot overflow.
    while (root + 1 <= value / (root + 1)) {
        ++root;
    }
    return root;
}

int gridSide(std::size_t bytes) {
    const std::size_t root = integerSquareRoot(bytes / 4);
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

bool usableHeight(float sample) {
    // NaN fails the comparison, infinities exceed the limit.
    return std::fabs(sample) <= heightLimit;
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
