#include "terrain/HeightData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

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

namespace {

// The two texels linear filtering mixes at one point, and the second one's weight.
struct FilterTap {
    int first;
    int second;
    double weight;
};

// The taps of a side-texel texture at unit coordinates `at(index)`, index from 0 to points - 1.
template <class Position> std::vector<FilterTap> filterTaps(int side, int points, Position at) {
    std::vector<FilterTap> taps(static_cast<std::size_t>(points));
    for (int index = 0; index < points; ++index) {
        const double texel = at(index) * side - 0.5;
        const double below = std::floor(texel);
        const int first = static_cast<int>(below);
        taps[static_cast<std::size_t>(index)] = {std::clamp(first, 0, side - 1),
                                                 std::clamp(first + 1, 0, side - 1), texel - below};
    }
    return taps;
}

// The filter over side * side samples at every pair of taps, row after row.
std::vector<float> filtered(const float* samples, int side, const std::vector<FilterTap>& taps) {
    const std::size_t n = taps.size();
    const auto stride = static_cast<std::size_t>(side);
    std::vector<float> drawn(n * n);
    for (std::size_t r = 0; r < n; ++r) {
        const FilterTap& row = taps[r];
        const float* upper = samples + static_cast<std::size_t>(row.first) * stride;
        const float* lower = samples + static_cast<std::size_t>(row.second) * stride;
        for (std::size_t c = 0; c < n; ++c) {
            const FilterTap& column = taps[c];
            const double top = upper[column.first] +
                               column.weight * (double{upper[column.second]} - upper[column.first]);
            const double bottom =
                lower[column.first] +
                column.weight * (double{lower[column.second]} - lower[column.first]);
            // Rounded from double, a mix never leaves the range of the samples it mixes.
            drawn[r * n + c] = static_cast<float>(top + row.weight * (bottom - top));
        }
    }
    return drawn;
}

} // namespace

std::vector<float> drawnAtPoints(const float* samples, int side, int points) {
    return filtered(samples, side, filterTaps(side, points, [points](int index) {
                        return static_cast<double>(index) / (points - 1);
                    }));
}

std::vector<float> resampledHeights(const float* samples, int side, int texels) {
    return filtered(samples, side, filterTaps(side, texels, [texels](int index) {
                        return (index + 0.5) / texels;
                    }));
}
