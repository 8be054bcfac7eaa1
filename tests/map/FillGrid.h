#pragma once

// Grids with missing samples for the membrane fill, shared by its test and its bench.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace maptest {

// Rolling hills and valleys 15 m apart, as an elevation model of a mountain region holds
// them: long ranges with shorter ridges on their flanks.
inline float hills(int x, int y) {
    const double waves[][4] = {{21000, 400, 0.3, 0.0}, {9000, 160, 1.1, 1.0}, {4300, 70, 2.0, 2.0},
                               {1900, 27, 2.7, 0.5},   {800, 8, 0.6, 4.0},    {420, 3, 1.9, 3.0}};
    double h = 1500.0;
    for (const auto& w : waves) {
        const double k = 2.0 * M_PI / w[0];
        h += w[1] * std::sin(k * 15.0 * (x * std::cos(w[2]) + y * std::sin(w[2])) + w[3]);
    }
    return static_cast<float>(h);
}

struct FillGrid {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    std::vector<unsigned char> known;
};

// The surface where `isKnown` says so; NaN elsewhere, which the fill must not read.
template <typename Surface, typename IsKnown>
FillGrid cut(int width, int height, const Surface& surface, const IsKnown& isKnown) {
    FillGrid g;
    g.width = width;
    g.height = height;
    g.values.reserve(static_cast<std::size_t>(width) * height);
    g.known.reserve(g.values.capacity());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool k = isKnown(x, y);
            g.known.push_back(k ? 1 : 0);
            g.values.push_back(k ? surface(x, y) : std::numeric_limits<float>::quiet_NaN());
        }
    }
    return g;
}

// The largest step in `values` (laid out as `g`) between neighbouring samples of which at least
// one (`filled`) or both (not `filled`) are known.
inline float steepestStep(const FillGrid& g, const std::vector<float>& values, bool filled) {
    float steepest = 0.0f;
    auto pair = [&](std::size_t a, std::size_t b) {
        const bool bothKnown = g.known[a] != 0 && g.known[b] != 0;
        if (bothKnown != filled) {
            steepest = std::max(steepest, std::fabs(values[a] - values[b]));
        }
    };
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * g.width + x;
            if (x + 1 < g.width) {
                pair(i, i + 1);
            }
            if (y + 1 < g.height) {
                pair(i, i + g.width);
            }
        }
    }
    return steepest;
}

inline float steepestStep(const FillGrid& g, bool filled) {
    return steepestStep(g, g.values, filled);
}

} // namespace maptest
