/*
 * Checks that a height file is a square of 4-byte floats whose side follows from its length alone.
 * The tests cover that arithmetic first, then a file the tool writes against the same landscape
 * generated in process, then the reader on small handmade files.
 */
#include "heightmap/HeightFile.h"
#include "TestSupport.h"
#include "cli/Errors.h"
#include "generate/Generator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestavo::map;
using namespace maptest;

// The side is the largest n for which 4 * n * n bytes fit, and the rest trails: 15 bytes give one
// sample and 11 over. One byte short of 4 * 4097 * 4097 gives 4096.
TEST(HeightFile, LayoutFollowsTheFileLength) {
    const struct {
        std::uint64_t bytes, size, trailing;
    } cases[] = {
        {0, 0, 0},
        {3, 0, 3},
        {4, 1, 0},
        {15, 1, 11},
        {16, 2, 0},
        {17, 2, 1},
        {67141636, 4097, 0},
        {67141635, 4096, 67141635 - 4 * 4096 * 4096},
        {67141636 + 5, 4097, 5},
    };
    for (const auto& c : cases) {
        const HeightFileLayout layout = layoutForBytes(c.bytes);
        EXPECT_EQ(layout.size, c.size) << c.bytes;
        EXPECT_EQ(layout.samples, c.size * c.size) << c.bytes;
        EXPECT_EQ(layout.trailingBytes, c.trailing) << c.bytes;
    }
}

TEST(HeightFile, GeneratedFileIsRawLittleEndianFloatsRowAfterRow) {
    TempDir dir;
    const std::string out = dir.path("map.raw");
    const RunResult run = runTool({"generate", "-o", out, "--size", "33", "--seed", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    GeneratorOptions options;
    options.size = 33;
    options.seed = 5;
    // Heights are compared exactly, so options left unset here must match the tool's defaults.
    const HeightGrid expected = generateLandscape(options);
    const std::vector<unsigned char> bytes = readBytes(out);
    ASSERT_EQ(bytes.size(), 4u * 33 * 33);
    EXPECT_EQ(decodeFloatsLE(bytes), expected.heights);
    // Columns run along x: the first sample of row 1 is the 34th float of the file.
    EXPECT_EQ(decodeFloatsLE(bytes)[33], expected.at(1, 0));
}

TEST(HeightFile, ReadingIgnoresTrailingBytesAndRefusesTinyFiles) {
    TempDir dir;
    std::vector<unsigned char> bytes = encodeFloatsLE({1.5f, -2.0f, 3.25f, 1e30f});
    bytes.push_back(0xAB);
    writeBytes(dir.path("ok.raw"), bytes);
    const HeightGrid grid = readHeightFile(dir.path("ok.raw"), 100);
    EXPECT_EQ(grid.size, 2);
    EXPECT_EQ(grid.heights, (std::vector<float>{1.5f, -2.0f, 3.25f, 1e30f}));

    // Twelve bytes make a side of 1 with 8 bytes over, which is refused.
    writeBytes(dir.path("tiny.raw"), encodeFloatsLE({1.0f, 2.0f, 3.0f}));
    EXPECT_THROW(readHeightFile(dir.path("tiny.raw"), 100), MapError);
    // The file that was read above: its side of 2 is over a limit of 1.
    EXPECT_THROW(readHeightFile(dir.path("ok.raw"), 1), MapError);
    EXPECT_THROW(readHeightFile(dir.path("missing.raw"), 100), MapError);
    EXPECT_THROW(readHeightFile(dir.dir(), 100), MapError);
}
