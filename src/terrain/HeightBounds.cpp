#include "terrain/HeightBounds.h"

#include "terrain/PatchTree.h"

#include <algorithm>
#include <cmath>

namespace {

// One level of the pyramid per level of the tree.
constexpr int finestLevel = lodDepth;

// Index of (row, column) in a square of `cells` per side, row after row.
std::size_t cellIndex(int row, int column, int cells) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cells) +
           static_cast<std::size_t>(column);
}

// The texels a vertex inside unit [from, to] can read: linear filtering at u takes texels
// floor(u * side - 0.5) and the next; one more on each side absorbs rounding.
void texelRange(double from, double to, int side, int& first, int& last) {
    first = static_cast<int>(std::floor(from * side - 0.5)) - 1;
    last = static_cast<int>(std::floor(to * side - 0.5)) + 2;
    first = std::clamp(first, 0, side - 1);
    last = std::clamp(last, 0, side - 1);
}

// Filtering mixes texels in float; a little slack keeps the span around every result.
HeightSpan widened(HeightSpan span) {
    const float slackLow = std::max(1.0f, std::fabs(span.low) * 1e-5f);
    const float slackHigh = std::max(1.0f, std::fabs(span.high) * 1e-5f);
    return {span.low - slackLow, span.high + slackHigh};
}

} // namespace

HeightBounds::HeightBounds() : levels(finestLevel + 1) {
    for (int level = 0; level <= finestLevel; ++level) {
        levels[level].assign(static_cast<std::size_t>(1) << (2 * level), widened({0.0f, 0.0f}));
    }
}

HeightBounds::HeightBounds(const float* samples, int side) : levels(finestLevel + 1) {
    std::vector<HeightSpan>& finest = levels[finestLevel];
    finest.resize(cellIndex(finestCells, 0, finestCells));
    for (int row = 0; row < finestCells; ++row) {
        int firstRow = 0, lastRow = 0;
        texelRange(static_cast<double>(row) / finestCells,
                   static_cast<double>(row + 1) / finestCells, side, firstRow, lastRow);
        for (int column = 0; column < finestCells; ++column) {
            int firstColumn = 0, lastColumn = 0;
            texelRange(static_cast<double>(column) / finestCells,
                       static_cast<double>(column + 1) / finestCells, side, firstColumn,
                       lastColumn);
            HeightSpan span{samples[static_cast<std::size_t>(firstRow) * side + firstColumn],
                            samples[static_cast<std::size_t>(firstRow) * side + firstColumn]};
            for (int r = firstRow; r <= lastRow; ++r) {
                const float* line = samples + static_cast<std::size_t>(r) * side;
                for (int c = firstColumn; c <= lastColumn; ++c) {
                    span.low = std::min(span.low, line[c]);
                    span.high = std::max(span.high, line[c]);
                }
            }
            finest[cellIndex(row, column, finestCells)] = widened(span);
        }
    }
    for (int level = finestLevel - 1; level >= 0; --level) {
        const int cells = 1 << level;
        const std::vector<HeightSpan>& finer = levels[level + 1];
        std::vector<HeightSpan>& coarse = levels[level];
        coarse.resize(cellIndex(cells, 0, cells));
        for (int row = 0; row < cells; ++row) {
            for (int column = 0; column < cells; ++column) {
                HeightSpan span = finer[cellIndex(2 * row, 2 * column, 2 * cells)];
                for (int quarter = 1; quarter < 4; ++quarter) {
                    const HeightSpan& part = finer[cellIndex(2 * row + quarter / 2,
                                                             2 * column + quarter % 2, 2 * cells)];
                    span.low = std::min(span.low, part.low);
                    span.high = std::max(span.high, part.high);
                }
                coarse[cellIndex(row, column, cells)] = span;
            }
        }
    }
}

HeightSpan HeightBounds::span(const Patch& patch) const {
    // A patch of depth d is 1/2^(lodDepth-d) of the landscape: its level in the pyramid.
    const int level = std::clamp(finestLevel - patch.depth, 0, finestLevel);
    const int cells = 1 << level;
    const int column = std::clamp(static_cast<int>(std::lround(patch.minX * cells)), 0, cells - 1);
    const int row = std::clamp(static_cast<int>(std::lround(patch.minZ * cells)), 0, cells - 1);
    return levels[level][cellIndex(row, column, cells)];
}
