#include "import/PictureImport.h"
#include "TestSupport.h"
#include "cli/Errors.h"
#include "import/GrayPicture.h"
#include "import/RasterFile.h"

#include <gtest/gtest.h>

#include <png.h>

#include <regex>

using namespace kestavo::map;
using namespace maptest;

namespace {

// Reads the picture the way the tool does: through GDAL, from a file.
GrayImage readPicture(const std::vector<unsigned char>& bytes, const PictureLimits& limits = {}) {
    TempDir dir;
    writeBytes(dir.path("in.png"), bytes);
    return readGrayPicture(RasterFile(dir.path("in.png")), limits);
}

HeightGrid importBytes(const std::vector<unsigned char>& png, int size, double lo, double hi) {
    ImportOptions options;
    options.size = size;
    options.minHeight = lo;
    options.maxHeight = hi;
    return importGrayImage(readPicture(png), options);
}

} // namespace

TEST(PictureImport, GrayPicturesOfEveryDepthMapBlackToMinAndWhiteToMax) {
    // 2 x 2 pictures: black, white / white, black. Resampled to 3 x 3, the middle sample is
    // the bilinear mean of the four pixels.
    const struct {
        const char* name;
        int colourType, bitDepth;
        std::vector<std::uint16_t> samples;
        bool interlaced;
    } cases[] = {
        {"gray 8", PNG_COLOR_TYPE_GRAY, 8, {0, 255, 255, 0}, false},
        {"gray 16", PNG_COLOR_TYPE_GRAY, 16, {0, 65535, 65535, 0}, false},
        {"gray 1", PNG_COLOR_TYPE_GRAY, 1, {0, 1, 1, 0}, false},
        {"gray 4", PNG_COLOR_TYPE_GRAY, 4, {0, 15, 15, 0}, false},
        {"gray 16 interlaced", PNG_COLOR_TYPE_GRAY, 16, {0, 65535, 65535, 0}, true},
        // Alpha is ignored, whatever its value.
        {"gray+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0, 0, 255, 9, 255, 255, 0, 128}, false},
        {"gray+alpha 16",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         16,
         {0, 1, 65535, 0, 65535, 7, 0, 65535},
         true},
    };
    for (const auto& c : cases) {
        const HeightGrid grid = importBytes(
            makePng(2, 2, c.colourType, c.bitDepth, c.samples, c.interlaced), 3, -500.0, 2500.0);
        ASSERT_EQ(grid.size, 3) << c.name;
        EXPECT_FLOAT_EQ(grid.at(0, 0), -500.0f) << c.name;
        EXPECT_FLOAT_EQ(grid.at(0, 2), 2500.0f) << c.name;
        EXPECT_FLOAT_EQ(grid.at(2, 0), 2500.0f) << c.name;
        EXPECT_FLOAT_EQ(grid.at(2, 2), -500.0f) << c.name;
        EXPECT_FLOAT_EQ(grid.at(1, 1), 1000.0f) << c.name;
        EXPECT_FLOAT_EQ(grid.at(0, 1), 1000.0f) << c.name;
    }
}

TEST(PictureImport, SixteenBitKeepsFinePrecision) {
    // One step of a 16-bit picture over a 3000-unit range is under 0.05 units.
    const HeightGrid grid =
        importBytes(makePng(2, 1, PNG_COLOR_TYPE_GRAY, 16, {32768, 32769}), 2, 0.0, 65535.0);
    EXPECT_FLOAT_EQ(grid.at(0, 0), 32768.0f);
    EXPECT_FLOAT_EQ(grid.at(0, 1), 32769.0f);
}

TEST(PictureImport, NonSquarePicturesAreStretchedCornerToCorner) {
    // 5 wide, 2 high: a left-to-right ramp on top, white below.
    const std::vector<std::uint16_t> pixels = {0, 64, 128, 192, 255, 255, 255, 255, 255, 255};
    const HeightGrid grid = importBytes(makePng(5, 2, PNG_COLOR_TYPE_GRAY, 8, pixels), 9, 0, 255);
    EXPECT_FLOAT_EQ(grid.at(0, 0), 0.0f);   // top left
    EXPECT_FLOAT_EQ(grid.at(0, 2), 64.0f);  // x = 2/8 of the way: pixel 1
    EXPECT_FLOAT_EQ(grid.at(0, 3), 96.0f);  // between pixels 1 and 2
    EXPECT_FLOAT_EQ(grid.at(0, 8), 255.0f); // top right
    EXPECT_FLOAT_EQ(grid.at(8, 0), 255.0f); // bottom row of the picture is the last map row
    EXPECT_FLOAT_EQ(grid.at(4, 0), 127.5f); // halfway down, between the two picture rows
}

TEST(PictureImport, ColourDamagedAndForeignDataAreRefused) {
    std::vector<unsigned char> truncated =
        makePng(8, 8, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint16_t>(64, 77));
    truncated.resize(truncated.size() / 2);
    std::vector<unsigned char> corrupted =
        makePng(8, 8, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint16_t>(64, 77));
    corrupted[corrupted.size() - 20] ^= 0xFF; // inside the image data
    // What the tool says, as patterns: for damaged data it names the file, says it is damaged and
    // passes on the reason GDAL gives, in one line, whatever that reason's wording (it differs
    // between versions of GDAL and libpng).
    const std::string damaged = "^\\S*/in\\.png is damaged or truncated: [^\\n]*\\S[^\\n]*$";
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        std::string pattern;
    } cases[] = {
        {"rgb", makePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}), "colour picture \\(RGB\\)"},
        {"rgba", makePng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {1, 2, 3, 4}),
         "colour picture \\(RGBA\\)"},
        {"palette", makePng(1, 1, PNG_COLOR_TYPE_PALETTE, 8, {1}), "palette picture"},
        {"empty", {}, "not a raster GDAL can read"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a raster"},
        {"truncated", truncated, damaged},
        {"corrupted", corrupted, damaged},
    };
    for (const auto& c : cases) {
        try {
            readPicture(c.bytes);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const MapError& e) {
            EXPECT_TRUE(std::regex_search(e.what(), std::regex(c.pattern)))
                << c.name << ": " << e.what();
        }
    }
}

TEST(PictureImport, OversizedPicturesAreRefusedBeforeDecoding) {
    PictureLimits limits;
    limits.maxPixels = 100;
    const auto png = makePng(11, 10, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint16_t>(110, 0));
    EXPECT_THROW(readPicture(png, limits), MapError);
    limits.maxPixels = 110;
    EXPECT_EQ(readPicture(png, limits).pixels.size(), 110u);
    limits.maxSide = 10;
    EXPECT_THROW(readPicture(png, limits), MapError);
}

TEST(PictureImport, ToolWritesTheResampledMap) {
    TempDir dir;
    writeBytes(dir.path("in.png"),
               makePng(3, 3, PNG_COLOR_TYPE_GRAY, 8, {0, 0, 0, 0, 255, 0, 0, 0, 0}));
    const RunResult run = runTool({"import", "-i", dir.path("in.png"), "-o", dir.path("out.raw"),
                                   "--size", "5", "--min", "-100", "--max=300"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<float> h = decodeFloatsLE(readBytes(dir.path("out.raw")));
    ASSERT_EQ(h.size(), 25u);
    EXPECT_FLOAT_EQ(h[0], -100.0f);
    EXPECT_FLOAT_EQ(h[12], 300.0f); // the white pixel in the middle
    EXPECT_FLOAT_EQ(h[7], 100.0f);  // halfway between

    // Default size and range.
    ASSERT_EQ(runTool({"import", "-i", dir.path("in.png"), "-o", dir.path("big.raw")}).exitCode, 0);
    const std::vector<float> big = decodeFloatsLE(readBytes(dir.path("big.raw")));
    ASSERT_EQ(big.size(), 4097u * 4097u);
    EXPECT_FLOAT_EQ(big[0], -500.0f);
    EXPECT_FLOAT_EQ(big[2048u * 4097u + 2048u], 2500.0f);
}

// A plain 8-bit PGM holds the same picture as the PNG, so the tool makes the same map of it.
TEST(PictureImport, AGrayPgmImportsAsThePngDoes) {
    TempDir dir;
    const std::vector<std::uint16_t> pixels = {0, 40, 80, 120, 255, 120, 80, 40, 0};
    writeBytes(dir.path("in.png"), makePng(3, 3, PNG_COLOR_TYPE_GRAY, 8, pixels));
    std::vector<unsigned char> pgm = {'P', '5', '\n', '3', ' ', '3', '\n', '2', '5', '5', '\n'};
    for (const std::uint16_t pixel : pixels) {
        pgm.push_back(static_cast<unsigned char>(pixel));
    }
    writeBytes(dir.path("in.pgm"), pgm);
    for (const char* name : {"png", "pgm"}) {
        const RunResult run =
            runTool({"import", "-i", dir.path(std::string("in.") + name), "-o",
                     dir.path(std::string("out-") + name + ".raw"), "--size", "5"});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
    }
    EXPECT_EQ(readBytes(dir.path("out-pgm.raw")), readBytes(dir.path("out-png.raw")));
}
