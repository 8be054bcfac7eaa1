/*
 * Checks that the height span reported for a terrain patch encloses the heights the texture filter
 * can read there without being much wider. The test fills a map with rough samples and one peak,
 * finds each patch's true range by going through its texels, and compares that with the answer
 * from HeightBounds.
 */
#include "terrain/HeightBounds.h"
#include "terrain/PatchTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST(HeightBounds, EachPatchSpansEveryTexelItsFilterReachesAndLittleMore) {
    constexpr int side = 257;
    std::vector<float> samples(static_cast<std::size_t>(side) * side);
    for (int i = 0; i < side * side; ++i) {
        // 7919 and 1000 share no factor, so any 1000 samples in a row take each height from -300
        // to 699 once. The largest product, 66048 * 7919, still fits in an int.
        samples[static_cast<std::size_t>(i)] = static_cast<float>((i * 7919) % 1000) - 300.0f;
    }
    samples[100 * side + 200] = 5000.0f; // one peak, in one finest cell and its neighbours' border
    const HeightBounds bounds(samples.data(), side);
    for (const Patch& patch : {Patch{0, 0, 1, 1, 1, 6}, Patch{0.5f, 0.25f, 0.75f, 0.5f, 0.25f, 4},
                               Patch{0.765625f, 0.375f, 0.78125f, 0.390625f, 0.015625f, 0}}) {
        // The texels linear filtering reads for vertices inside the patch.
        auto texel = [&](float u) { return static_cast<int>(std::floor(u * side - 0.5f)); };
        // Texel i has its centre at (i + 0.5) / side, so a coordinate lies between texel(u) and
        // the next one, hence the + 1. The third patch reads rows 95 to 100 and columns 196 to
        // 201: the peak in row 100 is reached only through that extra row.
        const int c0 = std::max(texel(patch.minX), 0),
                  c1 = std::min(texel(patch.maxX) + 1, side - 1);
        const int r0 = std::max(texel(patch.minZ), 0),
                  r1 = std::min(texel(patch.maxZ) + 1, side - 1);
        float low = samples[static_cast<std::size_t>(r0) * side + c0], high = low;
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                low = std::min(low, samples[static_cast<std::size_t>(r) * side + c]);
                high = std::max(high, samples[static_cast<std::size_t>(r) * side + c]);
            }
        }
        const HeightSpan span = bounds.span(patch);
        EXPECT_LE(span.low, low) << patch.minX << "," << patch.minZ;
        EXPECT_GE(span.high, high) << patch.minX << "," << patch.minZ;
        EXPECT_LT(span.high - span.low, high - low + 50.0f) << patch.minX << "," << patch.minZ;
    }
    // A small patch away from the peak does not inherit it.
    EXPECT_LT(bounds.span(Patch{0, 0, 0.015625f, 0.015625f, 0.015625f, 0}).high, 1000.0f);
    // Without a texture everything is drawn at 0.
    const HeightSpan flat = HeightBounds().span(Patch{0.5f, 0.5f, 0.75f, 0.75f, 0.25f, 4});
    // Only containing 0 is asked for, so a margin around it is allowed.
    EXPECT_LE(flat.low, 0.0f);
    EXPECT_GE(flat.high, 0.0f);
}
