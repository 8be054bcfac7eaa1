#include "preview/Preview.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace kestavo::map;
using namespace maptest;

TEST(Preview, ToolDrawsAPictureOfTheRequestedWidth) {
    TempDir dir;
    ASSERT_EQ(runTool({"generate", "-o", dir.path("map.raw"), "--size", "301"}).exitCode, 0);
    const struct {
        std::vector<std::string> extra;
        int width;
    } cases[] = {{{}, 512}, {{"--width", "64"}, 64}, {{"--width=100"}, 100}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"preview", "-i", dir.path("map.raw"), "-o",
                                         dir.path("p.png")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const RgbPicture picture = readRgbPng(dir.path("p.png"));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.width);
        // A landscape shows as many shades, not a flat fill.
        std::set<int> colours;
        for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
            colours.insert(picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]);
        }
        EXPECT_GT(colours.size(), 100u) << c.width;
    }
}

TEST(Preview, HighGroundIsLighterAndBadSamplesStandOut) {
    // A west-to-east ramp: low on the left, high on the right, and one NaN corner block.
    HeightGrid grid;
    grid.size = 64;
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            grid.heights.push_back(r < 8 && c < 8 ? NAN : static_cast<float>(c * 10));
        }
    }
    const RgbImage image = renderPreview(grid, 32);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.rgb.size(), 32u * 32u * 3u);
    auto brightness = [&](int x, int y) {
        const unsigned char* p = &image.rgb[(std::size_t(y) * 32 + x) * 3];
        return p[0] + p[1] + p[2];
    };
    EXPECT_GT(brightness(31, 20), brightness(8, 20));
    const unsigned char* bad = &image.rgb[0];
    EXPECT_EQ(bad[0], 255);
    EXPECT_EQ(bad[1], 0);
    EXPECT_EQ(bad[2], 255);
}
