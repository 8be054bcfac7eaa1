#include "heightfile/Format.h"
#include "heightfile/Repair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace heightfile;

// The numbers players' maps and the game's ground rest on, written here once more on purpose:
// a changed header fails this test instead of moving every map.
TEST(HeightFileContract, NumbersMapsDependOn) {
    EXPECT_EQ(bytesPerSample, 4u);
    EXPECT_EQ(landscapeWidth, 61440.0);
    EXPECT_EQ(dropHeight, 1000.0);
    EXPECT_EQ(defaultSide, 4097);
    EXPECT_EQ(smallestSide, 2);
    EXPECT_EQ(heightLimit, 1e6);
    EXPECT_EQ(sampleSpacing(4097), 15.0);
    EXPECT_EQ(sampleSpacing(65), 960.0);
}

TEST(HeightFileContract, SideFromFileSize) {
    const struct {
        std::uint64_t bytes;
        int side;
    } cases[] = {{67141636, 4097},
                 {67141637, 4097},
                 {67141639, 4097},
                 {40, 3},
                 {0, 0},
                 {3, 0},
                 {4, 1},
                 {15, 1},
                 {16, 2},
                 {35, 2},
                 {36, 3},
                 // The game counts sides in an int.
                 {~std::uint64_t{0}, INT32_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(gridSide(c.bytes), c.side) << c.bytes;
    }
}

TEST(HeightFileContract, IntegerRootIsExactNearLargeSquares) {
    for (std::uint64_t r : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{4097},
                            std::uint64_t{1} << 26, std::uint64_t{94906265}, std::uint64_t{1} << 31,
                            std::uint64_t{3037000499}, (std::uint64_t{1} << 32) - 1}) {
        const std::uint64_t square = r * r;
        EXPECT_EQ(integerSqrt(square), r);
        EXPECT_EQ(integerSqrt(square - 1), r - 1);
        EXPECT_EQ(integerSqrt(square + 1), r);
    }
    EXPECT_EQ(integerSqrt(0), 0u);
    EXPECT_EQ(integerSqrt(std::numeric_limits<std::uint64_t>::max()), (std::uint64_t{1} << 32) - 1);
}

TEST(HeightFileContract, BrokenSamplesBecomeSeaLevel) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // Up to the limit a height is kept, beyond it (or not a number) it becomes 0; the tenth
    // sample lies outside the 3 by 3 grid and is left alone.
    std::vector<float> samples{1,     std::nanf(""), -inf, 1.0e6f, -1.0e6f,
                               3e38f, -1.0000001e6f, -big, 7,      inf};
    EXPECT_EQ(repairHeights(samples.data(), 3), 5u);
    EXPECT_EQ(samples, (std::vector<float>{1, 0, 0, 1.0e6f, -1.0e6f, 0, 0, 0, 7, inf}));
}
