#include "terrain/HeightData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

TEST(HeightData, SideFromFileSize) {
    struct Case {
        std::size_t bytes;
        int side;
    };
    for (const Case& c :
         {Case{67141636, 4097}, Case{67141637, 4097}, Case{67141639, 4097}, Case{40, 3}, Case{0, 0},
          Case{3, 0}, Case{4, 1}, Case{15, 1}, Case{16, 2}, Case{35, 2}, Case{36, 3}}) {
        EXPECT_EQ(gridSide(c.bytes), c.side) << c.bytes;
    }
}

TEST(HeightData, IntegerRootIsExactNearLargeSquares) {
    for (std::uint64_t r : {std::uint64_t{4097}, std::uint64_t{94906265}, std::uint64_t{1} << 31,
                            (std::uint64_t{1} << 32) - 1, std::uint64_t{3037000499}}) {
        const std::uint64_t square = r * r;
        EXPECT_EQ(heightfile::integerSqrt(square), r);
        EXPECT_EQ(heightfile::integerSqrt(square - 1), r - 1);
        EXPECT_EQ(heightfile::integerSqrt(square + 1), r);
    }
    EXPECT_EQ(heightfile::integerSqrt(std::numeric_limits<std::uint64_t>::max()),
              (std::uint64_t{1} << 32) - 1);
}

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

TEST(HeightData, BrokenSamplesBecomeSeaLevel) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // Up to the limit a height is kept, beyond it (or not a number) it becomes 0; the tenth
    // sample lies outside the 3 by 3 grid and is left alone.
    std::vector<float> samples{1,     std::nanf(""), -inf, 1.0e6f, -1.0e6f,
                               3e38f, -1.0000001e6f, -big, 7,      inf};
    EXPECT_EQ(repairHeights(samples.data(), 3), 5u);
    EXPECT_EQ(samples, (std::vector<float>{1, 0, 0, 1.0e6f, -1.0e6f, 0, 0, 0, 7, inf}));
}
