#include "terrain/HeightData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

TEST(HeightData, RangeOfTheGridOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> samples;
        float minHeight, maxHeight, originY;
    };
    const std::vector<Case> cases = {
        {{10, 20, 200, 30, 40, 50, 60, 70, 80}, 0, 200, 100},
        {{-50, -5, -10, -20, -30, -40, -45, -6, -7}, -50, -5, -27.5f},
        // the tenth sample lies outside the 3 by 3 grid
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 1000}, 0, 9, 4.5f},
        {{nan, 5, nan, 7}, 0, 7, 3.5f},
    };
    for (const Case& c : cases) {
        const int side = static_cast<int>(std::sqrt(static_cast<double>(c.samples.size())));
        const HeightRange range = heightRange(c.samples.data(), side);
        EXPECT_EQ(range.minHeight, c.minHeight);
        EXPECT_EQ(range.maxHeight, c.maxHeight);
        EXPECT_EQ(
            static_cast<float>((static_cast<double>(range.minHeight) + range.maxHeight) * 0.5),
            c.originY);
    }
}

TEST(HeightData, ResampledHeightsAreTheFilterAtTheNarrowerTexturesCentres) {
    struct Case {
        std::vector<float> samples;
        int texels;
        std::vector<float> held;
    };
    // Rows f(r) * 10 plus columns f(c), f = 0, 10, 40: separable, so each axis can be checked
    // by hand. Two centres, 0.25 and 0.75 across, fall on texels 0.25 and 1.75: f gives 2.5
    // and 32.5 there.
    const std::vector<float> bend = {0, 10, 40, 100, 110, 140, 400, 410, 440};
    const std::vector<Case> cases = {
        {bend, 3, bend}, // the same width: the samples themselves
        {bend, 2, {27.5f, 57.5f, 327.5f, 357.5f}},
        // One centre, halfway: texel 1 of 3 and between texels 1 and 2 of 4.
        {bend, 1, {110}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1, {7.5f}},
    };
    for (const Case& c : cases) {
        const int side = static_cast<int>(std::sqrt(static_cast<double>(c.samples.size())));
        EXPECT_EQ(resampledHeights(c.samples.data(), side, c.texels), c.held)
            << side << " to " << c.texels;
    }
}

TEST(HeightData, ResampledRampStaysTheSameRampWithinTheMap) {
    // 4097 to 4096, as on a GL whose textures stop at 4096: every new centre lies between two
    // old ones, where the filter draws a ramp exactly.
    constexpr int side = 4097, texels = 4096;
    std::vector<float> samples(std::size_t{side} * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            samples[static_cast<std::size_t>(r) * side + c] = 0.25f * c - 0.5f * r + 100.0f;
        }
    }
    const std::vector<float> held = resampledHeights(samples.data(), side, texels);
    ASSERT_EQ(held.size(), std::size_t{texels} * texels);
    double worst = 0.0;
    for (int r = 0; r < texels; r += 35) {
        for (int c = 0; c < texels; c += 37) {
            const double column = (c + 0.5) * side / texels - 0.5;
            const double row = (r + 0.5) * side / texels - 0.5;
            const double expected = 0.25 * column - 0.5 * row + 100.0;
            worst = std::max(worst,
                             std::fabs(held[static_cast<std::size_t>(r) * texels + c] - expected));
        }
    }
    EXPECT_LT(worst, 1e-3);
    // The last centre lies just inside the last sample: the ramp's far end, not clamped short.
    EXPECT_NEAR(held.back(), 0.25 * 4095.99988 - 0.5 * 4095.99988 + 100.0, 1e-3);
}

TEST(HeightData, ResampledRoughMapsStayWithinTheirSamplesRange) {
    constexpr int side = 129;
    std::vector<float> samples(std::size_t{side} * side);
    std::uint32_t state = 7u;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / 16777216.0f * 2000.0f - 1000.0f;
    }
    const HeightRange range = heightRange(samples.data(), side);
    for (int texels : {128, 100, 64, 2}) {
        for (float h : resampledHeights(samples.data(), side, texels)) {
            ASSERT_GE(h, range.minHeight) << texels;
            ASSERT_LE(h, range.maxHeight) << texels;
        }
    }
}
