#pragma once

// Which heights the game keeps, and the repair it makes of the others before drawing or feeling
// them; the map tool's preview and report apply the same rule.

#include <cmath>
#include <cstddef>

namespace heightfile {

// Heights beyond this in either direction are no landscape, and near the float limit they
// overflow the collision body's bounds; such samples count as broken, like NaN.
constexpr double heightLimit = 1e6;

// Whether the game keeps a sample as it is; it draws and feels every other one at 0.
inline bool usableHeight(float sample) {
    // NaN fails the comparison, infinities exceed the limit.
    return std::fabs(static_cast<double>(sample)) <= heightLimit;
}

// Replaces every sample of the side x side grid that is not a usable height by 0 (sea level)
// and returns how many there were.
std::size_t repairHeights(float* samples, int side);

} // namespace heightfile
