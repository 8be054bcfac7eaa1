/*
 * Computes reference terrain heights on the CPU from row-major samples, where x picks the column
 * and z the row. One function blends the four nearest samples; the other takes its corner heights
 * from the first and interpolates across a triangle.
 */
#include "DrawnSurface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

double gltest::drawnHeight(const std::vector<float>& samples, int side, double x, double z) {
    auto taps = [side](double world, int(&at)[2], double(&weight)[2]) {
        // With side 1025, world 0 gives texel 512 exactly. At -30720 it gives -0.5, so both taps
        // clamp to sample 0 with weights of a half.
        const double texel = (world + 30720.0) / 61440.0 * side - 0.5;
        const double below = std::floor(texel);
        at[0] = std::clamp(static_cast<int>(below), 0, side - 1);
        at[1] = std::clamp(static_cast<int>(below) + 1, 0, side - 1);
        weight[1] = texel - below;
        weight[0] = 1.0 - weight[1];
    };
    int columns[2], rows[2];
    double across[2], down[2];
    taps(x, columns, across);
    taps(z, rows, down);
    double height = 0.0;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            height += down[r] * across[c] *
                      samples[static_cast<std::size_t>(rows[r]) * side + columns[c]];
        }
    }
    return height;
}

double gltest::meshHeight(const std::vector<float>& samples, int side, double x, double z) {
    const double fx = (x + 30720.0) / 30.0, fz = (z + 30720.0) / 30.0;
    const double i = std::floor(fx), j = std::floor(fz);
    const double a = fx - i, b = fz - j;
    auto at = [&](double di, double dj) {
        return drawnHeight(samples, side, (i + di) * 30.0 - 30720.0, (j + dj) * 30.0 - 30720.0);
    };
    // For a = 0.75, b = 0.25 the corners (0,0), (1,0), (1,1) weigh 0.25, 0.5, 0.25. On the
    // diagonal both formulas agree.
    return a >= b ? at(0, 0) + a * (at(1, 0) - at(0, 0)) + b * (at(1, 1) - at(1, 0))
                  : at(0, 0) + b * (at(0, 1) - at(0, 0)) + a * (at(1, 1) - at(0, 1));
}
