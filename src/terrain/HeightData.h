#pragma once

#include "terrain/HeightFileFormat.h"

#include <cstddef>
#include <vector>

// The side N of the square height grid in a file of `bytes` bytes: the largest N with
// N * N <= bytes / 4, computed exactly in integers; INT32_MAX at most.
int gridSide(std::size_t bytes);

struct HeightRange {
    float minHeight; // never above 0
    float maxHeight;
};

// Range of the first side * side samples; NaN samples are left out.
HeightRange heightRange(const float* samples, int side);

// Heights beyond a million units in either direction are no landscape, and near the float limit
// they overflow the collision body's bounds; such samples count as broken, like NaN.
constexpr float heightLimit = static_cast<float>(heightfile::heightLimit);

using heightfile::usableHeight;

// Replaces every sample of the grid that is not a usable height by 0 (sea level) and returns how
// many there were.
std::size_t repairHeights(float* samples, int side);

// The full-size grid's side, whose collision samples are the file's own (half a texel, 7.5 units,
// off the drawn ones, as that landscape has always been felt).
constexpr int fullGridSide = 4097;

// What the terrain program draws at the points k / (points - 1) of the landscape, k from 0 to
// points - 1 on each axis: the height texture's linear filter over a side * side grid, texel c
// centred at (c + 0.5) / side, clamped at the edges. Row after row like the samples; for side >= 1
// and points >= 2.
std::vector<float> drawnAtPoints(const float* samples, int side, int points);
