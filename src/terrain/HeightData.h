#pragma once

#include <cstddef>

// The side N of the square height grid in a file of `bytes` bytes: the largest N with
// N * N <= bytes / 4, computed exactly in integers.
int gridSide(std::size_t bytes);

// Exact integer square root.
std::size_t integerSquareRoot(std::size_t value);

struct HeightRange {
    float minHeight; // never above 0
    float maxHeight;
};

// Range of the first side * side samples; NaN samples are left out.
HeightRange heightRange(const float* samples, int side);

// Replaces every non-finite sample of the grid by 0 and returns how many there were.
std::size_t replaceNonFinite(float* samples, int side);
