#include "import/MembraneFill.h"
#include "FillGrid.h"
#include "cli/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kestavo::map;
using namespace maptest;

namespace {

constexpr float unset = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits(float value) {
    std::uint32_t b = 0;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

void expectKnownKeptAndAllFinite(const FillGrid& before, const FillGrid& after) {
    for (std::size_t i = 0; i < before.values.size(); ++i) {
        if (before.known[i] != 0) {
            ASSERT_EQ(bits(before.values[i]), bits(after.values[i])) << i;
        } else {
            ASSERT_TRUE(std::isfinite(after.values[i])) << i;
        }
    }
}

} // namespace

TEST(MembraneFill, BigHolesAndMissingSidesContinueTheLandWithoutCreases) {
    // At 15 m per sample: a 16 x 10 km hole with no data beyond the east side; data only in
    // the south-west corner; and a steady climb to the north known only in the west, which
    // meets the window's edge where the fill does.
    auto climb = [](int, int y) { return 4.5f * static_cast<float>(y); };
    const struct {
        const char* name;
        int width, height;
        std::function<float(int, int)> surface;
        std::function<bool(int, int)> isKnown;
    } cases[] = {
        {"hole and east side", 1300, 800, hills,
         [](int x, int y) {
             const bool hole = x >= 30 && x < 1097 && y >= 60 && y < 727;
             return !hole && x < 1150;
         }},
        {"south-west corner", 1300, 800, hills, [](int x, int y) { return x < 433 && y >= 533; }},
        {"east of a climb", 500, 400, climb, [](int x, int) { return x < 250; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FillGrid before = cut(c.width, c.height, c.surface, c.isKnown);
        FillGrid after = before;
        fillMembrane(after.values, c.width, c.height, after.known);
        expectKnownKeptAndAllFinite(before, after);
        const float data = steepestStep(before, false);
        const float filled = steepestStep(after, true);
        EXPECT_GT(data, 3.0f);
        EXPECT_LE(filled, 1.5f * data + 1.0f) << "the data's steepest step is " << data;
        RecordProperty(std::string(c.name) + " step ratio", std::to_string(filled / data));
    }
}

TEST(MembraneFill, APlaneRunsOnStraightThroughAnyHole) {
    // A membrane fill is exact on a plane: a round hole with a notch and a few lone samples
    // missing, on a grid whose sides are not powers of two.
    const int width = 301;
    const int height = 203;
    auto plane = [](int x, int y) { return 3.0f * x - 2.0f * y + 100.0f; };
    auto isKnown = [](int x, int y) {
        const int dx = x - 150;
        const int dy = y - 100;
        const bool disc = dx * dx + dy * dy < 80 * 80;
        const bool notch = x >= 140 && x < 160 && y < 100 && y > 5;
        const bool lone = (x * 7 + y * 13) % 97 == 0;
        return !(disc || notch || lone);
    };
    const FillGrid before = cut(width, height, plane, isKnown);
    FillGrid after = before;
    fillMembrane(after.values, width, height, after.known);
    expectKnownKeptAndAllFinite(before, after);
    float worst = 0.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            worst = std::max(worst, std::fabs(after.values[y * width + x] - plane(x, y)));
        }
    }
    EXPECT_LT(worst, 0.05f);
}

TEST(MembraneFill, OddShapesLinesAndSingleSamples) {
    const struct {
        const char* name;
        int width, height;
        std::vector<float> values; // NaN: unknown
        std::vector<float> expected;
    } cases[] = {
        // Straight between known samples, level beyond them.
        {"row", 6, 1, {unset, 2, unset, unset, 8, unset}, {2, 2, 4, 6, 8, 8}},
        {"column", 1, 6, {unset, 2, unset, unset, 8, unset}, {2, 2, 4, 6, 8, 8}},
        {"one known", 3, 2, {unset, unset, unset, unset, 5, unset}, {5, 5, 5, 5, 5, 5}},
        {"all known", 2, 2, {1, -2, 1e30f, 4}, {1, -2, 1e30f, 4}},
        {"single sample", 1, 1, {7}, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> values = c.values;
        std::vector<unsigned char> known;
        known.reserve(values.size());
        for (float v : values) {
            known.push_back(std::isnan(v) ? 0 : 1);
        }
        fillMembrane(values, c.width, c.height, known);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], c.expected[i], 1e-3f) << i;
        }
    }
}

TEST(MembraneFill, NothingKnownOrMismatchedSizesAreRefused) {
    std::vector<float> values(6, unset);
    const std::vector<unsigned char> none(6, 0);
    EXPECT_THROW(fillMembrane(values, 3, 2, none), MapError);
    const std::vector<unsigned char> some(6, 1);
    EXPECT_THROW(fillMembrane(values, 2, 2, some), MapError);
    EXPECT_THROW(fillMembrane(values, 0, 0, std::vector<unsigned char>()), MapError);
}

// The largest miss of the fill from the exact membrane through a big, curved hole in ground that
// is itself curved: a saddle and a three-fold monkey saddle (scaled by `relief`), which the
// five-point Laplacian leaves at exactly zero, so the fully converged membrane is that ground,
// sample for sample. With `withL`, an L-shaped gap apart from the crescent reaches into the box
// round it.
static double worstMissThroughCurvedHoles(double relief, bool withL, std::size_t& holes) {
    const int side = 1600;
    const double centre = 800.0;
    const double reach = 700.0;
    auto ground = [&](int x, int y) {
        const double u = (x - centre) / reach;
        const double v = (y - centre) / reach;
        return static_cast<float>(
            1500.0 + relief * (1500.0 * (u * u - v * v) + 1000.0 * (u * u * u - 3.0 * u * v * v)));
    };
    // A crescent: an ellipse with a round bite out of one side.
    auto isKnown = [&](int x, int y) {
        const double u = (x - centre) / 690.0;
        const double v = (y - centre) / 520.0;
        const double bx = x - (centre + 520.0);
        const double by = y - (centre - 80.0);
        const bool crescent = u * u + v * v < 1.0 && bx * bx + by * by > 330.0 * 330.0;
        const bool l = withL && ((x >= 1560 && x <= 1580 && y >= 100 && y <= 720) ||
                                 (y >= 700 && y <= 720 && x >= 1300 && x <= 1580));
        return !crescent && !l;
    };
    const FillGrid before = cut(side, side, ground, isKnown);
    FillGrid after = before;
    fillMembrane(after.values, side, side, after.known);
    expectKnownKeptAndAllFinite(before, after);
    double worst = 0.0;
    holes = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * side + x;
            if (before.known[i] == 0) {
                ++holes;
                worst = std::max(worst, std::fabs(static_cast<double>(after.values[i]) -
                                                  static_cast<double>(ground(x, y))));
            }
        }
    }
    return worst;
}

// The fill promises 0.2 m of the exact membrane, which it meets with 0.14 m; stopped a cycle
// early it misses by 0.29 m, and with a tolerance ten times looser by 0.60 m.
TEST(MembraneFill, ABigCurvedHoleConvergesToTheExactMembrane) {
    std::size_t holes = 0;
    const double worst = worstMissThroughCurvedHoles(1.0, false, holes);
    EXPECT_GT(holes, 800000u);
    RecordProperty("largest miss (m)", std::to_string(worst));
    std::printf("largest miss from the exact membrane: %.4f m over %zu samples\n", worst, holes);
    EXPECT_LT(worst, 0.2);
}

// Each gap is solved on its own area; an area that cut through another gap would leave that
// gap's samples there solved against a false edge.
TEST(MembraneFill, AGapReachingIntoAnothersAreaIsSolvedWhole) {
    std::size_t holes = 0;
    const double worst = worstMissThroughCurvedHoles(0.25, true, holes);
    EXPECT_GT(holes, 800000u);
    std::printf("largest miss from the exact membrane: %.4f m over %zu samples\n", worst, holes);
    EXPECT_LT(worst, 0.2);
}
