#pragma once

// The height file the game reads and the map tool writes: N x N little-endian 32-bit floats,
// row after row, no header; bytes beyond the largest square are ignored.

#include <cstdint>

namespace heightfile {

constexpr std::uint64_t bytesPerSample = 4;

// Every map, whatever its N, is stretched over a landscape this many world units square.
constexpr double landscapeWidth = 61440.0;

// The game drops the ball at the map's centre from this height, so a map is shaped around it.
constexpr double dropHeight = 1000.0;

// The side the map tool makes unless told otherwise, and the one the game feels from the file's
// samples in place: 15 units between samples.
constexpr int defaultSide = 4097;

// The least side that makes a ground; the game plays a smaller file flat, the tool refuses it.
constexpr int smallestSide = 2;

// Exact integer square root: the largest r with r * r <= value.
std::uint64_t integerSqrt(std::uint64_t value);

// The side N of the grid a file of this many bytes holds: the largest N with N * N samples in it.
std::uint64_t sideForBytes(std::uint64_t bytes);

// sideForBytes as the game counts sides, in an int: INT32_MAX at most.
int gridSide(std::uint64_t bytes);

// World units between neighbouring samples of a grid of side >= 2: 15 for the default side.
constexpr double sampleSpacing(std::uint64_t side) {
    return landscapeWidth / static_cast<double>(side - 1);
}

} // namespace heightfile
