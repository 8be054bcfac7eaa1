#pragma once

#include <cstddef>
#include <vector>

namespace kestavo::map {

// N x N heights in world units, row after row: sample (row, col) is at row * N + col,
// with columns along world x and rows along world z.
struct HeightGrid {
    int size = 0;
    std::vector<float> heights;

    float at(int row, int col) const {
        return heights[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                       static_cast<std::size_t>(col)];
    }
};

} // namespace kestavo::map
