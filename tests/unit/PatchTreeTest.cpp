/*
 * Checks which patches of the landscape are drawn for a camera position and that together they
 * cover it exactly. The helpers visit the tree from the root patch, gather the patches it hands
 * out and count them by size. The tests compare those counts with expected ones, lay the patches
 * over a grid of the finest cells, and probe the distance at which a patch splits.
 */
#include "terrain/PatchTree.h"
#include "world/WorldConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

// Keeps the patches in the order of the visit, which the tiling test relies on when it looks at
// the first one.
std::vector<Patch> drawnPatches(float cameraX, float cameraZ) {
    const PatchTree tree(cameraX, cameraZ, landscapeWidth, landscapeWidth, gridVertices);
    std::vector<Patch> drawn;
    tree.visit(rootPatch, [&](const Patch& patch) { drawn.push_back(patch); });
    return drawn;
}

// Patches drawn per side length, keyed by the number of halvings (0 is the whole landscape).
std::map<int, int> countBySide(const std::vector<Patch>& patches) {
    std::map<int, int> counts;
    for (const Patch& patch : patches) {
        // A side of 1/64 has the logarithm -6 and is counted under 6; rounding absorbs any small
        // error in the logarithm.
        ++counts[static_cast<int>(std::lround(-std::log2(patch.size)))];
    }
    return counts;
}

} // namespace

TEST(PatchTree, DetailFollowsTheCamera) {
    struct Case {
        float x, z;
        std::size_t total;
        std::map<int, int> bySide;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The counts fill the landscape: with the camera in the middle, 48/64 + 48/256 + 48/1024 +
    // 64/4096 is 1. Far outside, the root alone is drawn. A NaN position gives full detail
    // everywhere, 64 * 64 patches.
    const std::vector<Case> cases = {
        {0, 0, 208, {{3, 48}, {4, 48}, {5, 48}, {6, 64}}},
        {-landscapeHalfWidth,
         -landscapeHalfWidth,
         64,
         {{2, 12}, {3, 12}, {4, 12}, {5, 12}, {6, 16}}},
        {153601, 0, 1, {{0, 1}}},
        {0, -160000, 1, {{0, 1}}},
        {nan, nan, 4096, {{6, 4096}}},
    };
    for (const Case& c : cases) {
        const std::vector<Patch> drawn = drawnPatches(c.x, c.z);
        EXPECT_EQ(drawn.size(), c.total) << c.x << "," << c.z;
        EXPECT_EQ(countBySide(drawn), c.bySide) << c.x << "," << c.z;
    }
}

TEST(PatchTree, DrawnPatchesTileTheSquareOnce) {
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{
             {0, 0}, {-landscapeHalfWidth, -landscapeHalfWidth}, {12345, -20000}, {30000, 29000}}) {
        const std::vector<Patch> drawn = drawnPatches(x, z);
        // Coverage on the finest grid (1/64): every cell exactly once.
        std::vector<int> cover(std::size_t{64} * 64, 0);
        for (const Patch& p : drawn) {
            EXPECT_FLOAT_EQ(p.maxX - p.minX, p.size);
            EXPECT_FLOAT_EQ(p.maxZ - p.minZ, p.size);
            // Patch edges lie on multiples of 1/64, so these products are whole numbers apart from
            // float error.
            const int x0 = static_cast<int>(std::lround(p.minX * 64));
            const int z0 = static_cast<int>(std::lround(p.minZ * 64));
            const int n = static_cast<int>(std::lround(p.size * 64));
            for (int i = x0; i < x0 + n; ++i) {
                for (int j = z0; j < z0 + n; ++j) {
                    ++cover[static_cast<std::size_t>(j) * 64 + i];
                }
            }
        }
        for (int count : cover) {
            // 0 would be a gap and 2 an overlap. The assertion ends the test at the first bad cell
            // instead of reporting up to 4096 of them.
            ASSERT_EQ(count, 1) << x << "," << z;
        }
        // The visit starts at the corner with the smallest coordinates, wherever the camera is.
        EXPECT_EQ(drawn.front().minX, 0.0f);
        EXPECT_EQ(drawn.front().minZ, 0.0f);
    }
}

TEST(PatchTree, SplitsAtEightyCellsInclusive) {
    // Level 6 root: cell 1920, limit 153600 from the centre (world origin).
    const Patch root = rootPatch;
    const float w = landscapeWidth;
    // Eighty cells of 1920 make 153600, and at exactly that distance the root still splits.
    EXPECT_TRUE(PatchTree(153600, 0, w, w, gridVertices).splits(root));
    EXPECT_FALSE(PatchTree(153620, 0, w, w, gridVertices).splits(root));
    // The last value is the level, 0 here against 6 for the root. The camera stands on this
    // patch's own corner, yet the finest level does not split.
    Patch smallest{0, 0, 1.0f / 64, 1.0f / 64, 1.0f / 64, 0};
    EXPECT_FALSE(
        PatchTree(-landscapeHalfWidth, -landscapeHalfWidth, w, w, gridVertices).splits(smallest));
}
