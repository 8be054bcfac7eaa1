#pragma once

#include <cmath>

namespace kestavo::map {

// What the game does with a height map, as far as the tool needs to know.

// The drawn landscape is this many world units square, whatever the grid size: an N x N map
// is stretched over it, so neighbouring samples are landscapeWidth / (N - 1) units apart.
constexpr double landscapeWidth = 61440.0;
// The ball is dropped at the map centre from this height.
constexpr double dropHeight = 1000.0;
// Where the generated maps put the ground under the drop.
constexpr double startHeight = 150.0;
// The game treats heights beyond this, or non-finite ones, as sea level.
constexpr double heightLimit = 1e6;

// The game's test of a sample: it sets every other one to 0 before drawing and feeling it.
inline bool usableHeight(float height) {
    // NaN fails the comparison, infinities exceed the limit.
    return std::fabs(height) <= heightLimit;
}

inline double sampleSpacing(int size) {
    return landscapeWidth / (size - 1);
}

} // namespace kestavo::map
