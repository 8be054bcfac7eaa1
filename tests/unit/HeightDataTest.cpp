#include "terrain/HeightData.h"

#include <gtest/gtest.h>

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
