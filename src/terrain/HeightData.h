#pragma once

#include <vector>

// What the game makes of the samples of dat.raw beyond the file's own rules (heightfile/).

struct HeightRange {
    float minHeight; // never above 0
    float maxHeight;
};

// Range of the first side * side samples; NaN samples are left out.
HeightRange heightRange(const float* samples, int side);

// What the terrain program draws at the points k / (points - 1) of the landscape, k from 0 to
// points - 1 on each axis: the height texture's linear filter over a side * side grid, texel c
// centred at (c + 0.5) / side, clamped at the edges. Row after row like the samples; for side >= 1
// and points >= 2.
std::vector<float> drawnAtPoints(const float* samples, int side, int points);

// The side * side samples as a narrower texture of texels * texels holds them: at each of its
// texel centres, (k + 0.5) / texels, what the side * side texture's linear filter draws there, so
// the smaller texture draws the same landscape as nearly as its texels allow. For side >= 1 and
// texels >= 1.
std::vector<float> resampledHeights(const float* samples, int side, int texels);
