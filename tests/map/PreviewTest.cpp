/*
 * Checks the preview command from the outside, by writing raw float maps, running the tool and
 * reading back its PNG, messages and exit code; one test calls renderPreview directly to look at
 * single pixels. Where the right picture is hard to state pixel by pixel, the tests use broad
 * measures such as the number of distinct colours or the spread of a channel, or compare two
 * pictures made by the tool.
 */
#include "preview/Preview.h"
#include "TestSupport.h"
#include "heightfile/Format.h"
#include "heightfile/Repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

using namespace kestavo::map;
using namespace maptest;

TEST(Preview, ToolDrawsAPictureOfTheRequestedWidth) {
    TempDir dir;
    ASSERT_EQ(runTool({"generate", "-o", dir.path("map.raw"), "--size", "301"}).exitCode, 0);
    // The map is 301 samples wide, so the default of 512 enlarges it and the other two widths
    // shrink it. Both ways of passing an option's value are covered. Each round overwrites p.png,
    // and since the widths differ, a picture left from the round before would fail the size check.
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
        // Packs each pixel into one number so that the set counts whole colours: 255, 0, 255
        // becomes 0xFF00FF.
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
            // Heights run from 0 in column 0 to 630 in column 63, the same in each row outside the
            // NaN block.
            grid.heights.push_back(r < 8 && c < 8 ? NAN : static_cast<float>(c * 10));
        }
    }
    // Halving 64 samples to 32 pixels turns the 8 x 8 NaN block into about 4 x 4 pixels in the top
    // left corner. Picture row 20 lies near map row 40, well clear of it, so the brightness test
    // below compares only good ground.
    const RgbImage image = renderPreview(grid, 32);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.rgb.size(), 32u * 32u * 3u);
    auto brightness = [&](int x, int y) {
        const unsigned char* p = &image.rgb[(std::size_t(y) * 32 + x) * 3];
        return p[0] + p[1] + p[2];
    };
    EXPECT_GT(brightness(31, 20), brightness(8, 20));
    // Drawn directly, a NaN shows as magenta. The preview command repairs the heights before
    // drawing, as the next test shows.
    const unsigned char* bad = &image.rgb[0];
    EXPECT_EQ(bad[0], 255);
    EXPECT_EQ(bad[1], 0);
    EXPECT_EQ(bad[2], 255);
}

TEST(Preview, WarnsAboutWhatTheGameRepairsAndDrawsItRepaired) {
    TempDir dir;
    // Each round adds 80 bytes, so the text ends at 1120. That is 280 floats, between 16 x 16 =
    // 256 and 17 x 17 = 289, and so no square grid.
    std::string text;
    while (text.size() < 1100) {
        text +=
            "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    }
    std::vector<unsigned char> random(1000);
    // The fixed seed gives the same bytes on each run. 1000 bytes are 250 floats, again not a
    // square number.
    std::mt19937 generator(7);
    for (unsigned char& byte : random) {
        byte = static_cast<unsigned char>(generator());
    }
    // Rising to the east, and gently to the south.
    std::vector<float> ramp;
    ramp.reserve(std::size_t{33} * 33);
    for (int row = 0; row < 33; ++row) {
        for (int col = 0; col < 33; ++col) {
            ramp.push_back(static_cast<float>(col * 10 + row));
        }
    }
    std::vector<unsigned char> withTail = encodeFloatsLE(ramp);
    withTail.insert(withTail.end(), {1, 2, 3});
    std::vector<float> broken = ramp;
    // Three samples are not finite and the fourth is finite but beyond 1e6, which together make
    // the 4 bad heights the warning must count.
    broken[40] = NAN;
    broken[41] = INFINITY;
    broken[500] = -INFINITY;
    broken[900] = 2e6f;
    // Odd content alone only earns a warning and still exits 0; the run fails only when the file
    // is too short for 2 x 2 samples, that is, under 16 bytes.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        int exitCode;
        std::string mentions; // empty: stderr stays empty
    } cases[] = {
        {"text", std::vector<unsigned char>(text.begin(), text.end()), 0,
         "not a usable height map"},
        {"random bytes", random, 0, "length is not 4 * N * N"},
        {"trailing bytes", withTail, 0,
         "(length is not 4 * N * N); drawn as the game would play it, its 3 trailing bytes "
         "ignored\n"},
        {"bad samples", encodeFloatsLE(broken), 0,
         "(non-finite samples; heights beyond +-1e6); drawn as the game would play it, its 4 "
         "bad heights at 0\n"},
        {"good", encodeFloatsLE(ramp), 0, ""},
        {"empty", {}, 1, "fewer than 2 x 2 samples"},
        {"four bytes", encodeFloatsLE({100}), 1, "fewer than 2 x 2 samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.path("map.raw"), c.bytes);
        const RunResult run =
            runTool({"preview", "-i", dir.path("map.raw"), "-o", dir.path("p.png")});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        if (c.mentions.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            expectOneErrorLine(run, c.mentions);
        }
        if (c.exitCode != 0) {
            // This listing relies on the earlier rounds having removed their pictures and
            // repaired.raw at the end of the loop.
            EXPECT_EQ(dir.list(), std::vector<std::string>{"map.raw"});
            continue;
        }
        // The same picture as that of the map the game makes of the file: N x N samples,
        // repaired by the game's own rule.
        const int side = heightfile::gridSide(c.bytes.size());
        // Cuts off whatever follows the N x N samples. With trailing bytes the file has 4359 bytes
        // and side is 33, so 4 * 33 * 33 = 4356 are kept and 3 dropped.
        std::vector<unsigned char> samples(c.bytes.begin(), c.bytes.begin() + 4L * side * side);
        std::vector<float> heights = decodeFloatsLE(samples);
        heightfile::repairHeights(heights.data(), side);
        writeBytes(dir.path("repaired.raw"), encodeFloatsLE(heights));
        const RunResult repaired =
            runTool({"preview", "-i", dir.path("repaired.raw"), "-o", dir.path("r.png")});
        ASSERT_EQ(repaired.exitCode, 0);
        // No warning here means that the repair left nothing the tool still objects to.
        EXPECT_EQ(repaired.err, "");
        EXPECT_EQ(readBytes(dir.path("p.png")), readBytes(dir.path("r.png")));
        for (const char* name : {"p.png", "r.png", "repaired.raw"}) {
            std::remove(dir.path(name).c_str());
        }
    }
}

// The picture names its height range (in its PNG Description, which viewers show), and a map
// with next to no relief looks level instead of its 0.1 m being stretched over every colour.
TEST(Preview, SaysItsHeightRangeAndDrawsLevelGroundLevel) {
    TempDir dir;
    std::vector<float> heights;
    for (int row = 0; row < 129; ++row) {
        for (int col = 0; col < 129; ++col) {
            // Column 0 is at 500.00 and column 128 at 500.10, the two ends the description must
            // name.
            heights.push_back(500.0f + 0.1f * static_cast<float>(col) / 128.0f);
        }
    }
    writeBytes(dir.path("map.raw"), encodeFloatsLE(heights));
    const RunResult run =
        runTool({"preview", "-i", dir.path("map.raw"), "-o", dir.path("p.png"), "--width", "64"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<unsigned char> png = readBytes(dir.path("p.png"));
    // A PNG tEXt chunk stores its keyword, a zero byte and then the text uncompressed, so the
    // bytes can be searched for directly. The zero is added as a char because one inside the
    // literal would end the string there.
    const std::string text = std::string("tEXtDescription") + '\0' +
                             "Kestavo height map, heights 500.00 to 500.10 (relief 0.10)";
    EXPECT_NE(std::search(png.begin(), png.end(), text.begin(), text.end()), png.end());
    const RgbPicture picture = readRgbPng(dir.path("p.png"));
    int spread = 0;
    for (int channel = 0; channel < 3; ++channel) {
        int lo = 255;
        int hi = 0;
        // Starting at channel and stepping by 3 visits one colour channel only; spread keeps the
        // widest range of the three.
        for (std::size_t i = channel; i < picture.rgb.size(); i += 3) {
            lo = std::min(lo, static_cast<int>(picture.rgb[i]));
            hi = std::max(hi, static_cast<int>(picture.rgb[i]));
        }
        spread = std::max(spread, hi - lo);
    }
    EXPECT_LE(spread, 2);
}
