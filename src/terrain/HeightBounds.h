#pragma once

#include "world/WorldConstants.h"

#include <vector>

struct Patch;

// Lowest and highest height the terrain program can give a vertex inside a patch.
struct HeightSpan {
    float low;
    float high;
};

// A min/max pyramid over the height texture, one level per level of detail, so the culling of a
// patch reads a few floats instead of its samples. Each cell also covers the texels that linear
// filtering reaches from its border, so the span holds every height the GPU can produce there.
class HeightBounds {
public:
    // Flat at 0: what the program draws without a usable height texture.
    HeightBounds();
    // Over the first side * side samples, as the texture holds them.
    HeightBounds(const float* samples, int side);

    HeightSpan span(const Patch& patch) const;

    // Cells per side at the finest level, one per smallest patch.
    static constexpr int finestCells = 1 << lodDepth;

private:
    // levels[l] holds (2^l)^2 spans, row after row.
    std::vector<std::vector<HeightSpan>> levels;
};
