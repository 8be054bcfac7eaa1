#pragma once

// The height file the game reads and the map tool writes: N x N little-endian 32-bit floats,
// row after row, no header; bytes beyond the largest square are ignored. Header-only and free of
// the game's code, so the map tool shares it.

#include <cmath>
#include <cstdint>

namespace heightfile {

// Every map, whatever its N, is stretched over a landscape this many world units square.
constexpr double landscapeWidth = 61440.0;

// The game drops the ball at the map's centre from this height.
constexpr double dropHeight = 1000.0;

// Heights beyond this in either direction, or not finite, are read as sea level.
constexpr double heightLimit = 1e6;

// Whether the game keeps a sample as it is; it draws and feels every other one at 0.
inline bool usableHeight(float sample) {
    // NaN fails the comparison, infinities exceed the limit.
    return std::fabs(static_cast<double>(sample)) <= heightLimit;
}

constexpr std::uint64_t bytesPerSample = 4;

// Exact integer square root: the largest r with r * r <= value.
inline std::uint64_t integerSqrt(std::uint64_t value) {
    // The float guess can be off by one either way for large values; exact integer comparisons
    // fix it (value / r avoids overflowing r * r).
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(value)));
    while (r > 0 && r > value / r) {
        --r;
    }
    while (r + 1 <= value / (r + 1)) {
        ++r;
    }
    return r;
}

// The side N of the grid a file of this many bytes holds: the largest N with N * N samples in it.
inline std::uint64_t sideForBytes(std::uint64_t bytes) {
    return integerSqrt(bytes / bytesPerSample);
}

// World units between neighbouring samples of a grid of side >= 2: 15 for the full-size 4097.
inline double sampleSpacing(std::uint64_t side) {
    return landscapeWidth / static_cast<double>(side - 1);
}

} // namespace heightfile
