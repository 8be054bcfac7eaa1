/*
 * Checks that importing several raster tiles gives the same map as importing one raster with the
 * same heights. Each comparison samples a synthetic landscape on a whole grid, cuts it into
 * blocks, writes whole and blocks to a temporary folder, and runs the import on both. The heights
 * read back are then compared sample by sample. Further tests cover the reported share of the map
 * that has data, and sets of inputs or options that must be refused.
 */
#include "ImportSupport.h"
#include "SyntheticDem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace maptest;

namespace {

// A block of a raster's pixels, as a raster of its own.
struct Block {
    // Columns and rows count from the top-left pixel of the whole raster, and the block must lie
    // inside it.
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
};

RasterGrid blockGrid(const RasterGrid& whole, const Block& b) {
    RasterGrid grid = whole;
    grid.width = b.width;
    grid.height = b.height;
    // Only the origin and the size change. With the pixel size and coordinate system kept, each
    // pixel of the block stays where it was on the ground.
    const auto corner = whole.toMap(b.column, b.row);
    grid.transform[0] = corner[0];
    grid.transform[3] = corner[1];
    return grid;
}

// Copies row by row, the order the whole raster uses. Voids are NaN in memory and become
// `voidValue`, the marker of the file to be written; passing NAN keeps them as they are.
std::vector<float> blockValues(const RasterGrid& whole, const std::vector<float>& values,
                               const Block& b, float voidValue) {
    std::vector<float> out;
    for (int r = b.row; r < b.row + b.height; ++r) {
        for (int c = b.column; c < b.column + b.width; ++c) {
            const float v = values[static_cast<std::size_t>(r) * whole.width + c];
            out.push_back(std::isnan(v) ? voidValue : v);
        }
    }
    return out;
}

// Whole metres, so that 16-bit and float tiles hold the same heights.
std::vector<float> landscapeInWholeMetres(const RasterGrid& grid) {
    // The landscape is laid out around the middle of the raster, so grids in different coordinate
    // systems each get it in view.
    const auto middle = grid.toMap(grid.width / 2.0, grid.height / 2.0);
    const auto latLon = latLonOf(grid.srs, middle[0], middle[1]);
    const GroundFrame frame(grid.srs, latLon[0], latLon[1]);
    std::vector<float> values = sampleLandscape(TestLandscape{}, grid, frame);
    for (float& v : values) {
        v = std::round(v);
    }
    // The voids are NaN whatever the file format, and blockValues turns them into each tile's own
    // marker.
    punchVoids(values, grid, NAN);
    return values;
}

struct Steps {
    double seam = 0.0;   // largest step between neighbours across the seam
    double beside = 0.0; // largest step between east-west neighbours a little off it
};

// East-west steps; the seam runs between columns `seam` and `seam + 1`, give or take one.
Steps eastWestSteps(const ImportedMap& map, int seam) {
    Steps steps;
    // A step at column c lies between c and c + 1. With the seam at 256, columns 255 to 257 count
    // as the seam, 248 to 253 and 259 to 264 as beside it, and 254 and 258 as neither, which keeps
    // the two groups apart. The map must reach from seam - 8 to seam + 9.
    for (int r = 0; r < map.size; ++r) {
        for (int c = seam - 8; c <= seam + 8; ++c) {
            const double step = std::fabs(map.at(r, c + 1) - map.at(r, c));
            if (std::abs(c - seam) <= 1) {
                steps.seam = std::max(steps.seam, step);
            } else if (std::abs(c - seam) >= 3) {
                steps.beside = std::max(steps.beside, step);
            }
        }
    }
    return steps;
}

// Both maps must have the same size, as the loop runs over the samples of `a` and uses the same
// index in `b`.
double largestDifference(const ImportedMap& a, const ImportedMap& b) {
    double largest = 0.0;
    for (std::size_t i = 0; i < a.heights.size(); ++i) {
        largest = std::max(largest, static_cast<double>(std::fabs(a.heights[i] - b.heights[i])));
    }
    return largest;
}

} // namespace

// Two SRTM-style 3 arc-second tiles side by side (sharing their edge column, as SRTM tiles do),
// one a 16-bit .hgt with -32768 voids, the other a float GeoTIFF with -9999 voids, against the
// same heights in one float GeoTIFF with NaN voids; and four float GeoTIFF quarters of one
// raster. The map straddles the seams.
TEST(TileImport, TilesComeOutAsTheWholeRasterWouldWithNoStepAtTheSeam) {
    TempDir dir;
    const double step = 1.0 / 1200.0;
    // Moving the origin by half a step puts pixel centres on whole degrees: column 0 on 7 E,
    // column 1200 on 8 E, column 2400 on 9 E, and row 600 on 46.5 N.
    const RasterGrid whole{
        2401, 1201, {7.0 - step / 2, step, 0, 47.0 + step / 2, 0, -step}, "EPSG:4326"};
    const std::vector<float> values = landscapeInWholeMetres(whole);
    writeGeoTiff(dir.path("whole.tif"), whole, values, GDT_Float32, nullptr);
    // Both tiles hold column 1200: west has 0 to 1200, east 1200 to 2400.
    const Block west{0, 0, 1201, 1201};
    const Block east{1200, 0, 1201, 1201};
    // An .hgt file has no header, so its name gives its place: the south-west corner, 46 N 7 E.
    writeHgt(dir.path("N46E007.hgt"), blockValues(whole, values, west, NAN));
    const double eastNodata = -9999.0;
    writeGeoTiff(dir.path("east.tif"), blockGrid(whole, east),
                 blockValues(whole, values, east, -9999.0f), GDT_Float32, &eastNodata);
    for (int i = 0; i < 4; ++i) {
        // Unlike the pair above, the quarters share no pixels: columns split into 0 to 1199 and
        // 1200 to 2400, rows into 0 to 599 and 600 to 1200. The order is north-west, north-east,
        // south-west, south-east.
        const Block quarter{i % 2 == 0 ? 0 : 1200, i < 2 ? 0 : 600, i % 2 == 0 ? 1200 : 1201,
                            i < 2 ? 600 : 601};
        writeGeoTiff(dir.path("q" + std::to_string(i) + ".tif"), blockGrid(whole, quarter),
                     blockValues(whole, values, quarter, NAN), GDT_Float32, nullptr);
    }

    // The quarters are passed out of order, so the result must not depend on the order of the
    // inputs.
    const struct {
        const char* name;
        std::vector<std::string> tiles;
        const char* centre;
    } cases[] = {
        {"hgt and GeoTIFF side by side",
         {dir.path("N46E007.hgt"), dir.path("east.tif")},
         "46.5,8.0"},
        {"four quarters",
         {dir.path("q3.tif"), dir.path("q1.tif"), dir.path("q0.tif"), dir.path("q2.tif")},
         // The corner the four share, where 1200 columns and 600 rows of pixels meet.
         "46.5,8.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cubic resampling draws on more pixels around a point than bilinear, so it reaches
        // further across a seam into the next tile.
        for (const char* resampling : {"cubic", "bilinear"}) {
            SCOPED_TRACE(resampling);
            const std::vector<std::string> extra = {"--centre", c.centre, "--resampling",
                                                    resampling};
            // Size, centre and resampling are the same in both runs, which leaves the cutting into
            // tiles as the only difference.
            const ImportedMap fromWhole = runImport(dir, dir.path("whole.tif"), 513, extra);
            const ImportedMap fromTiles = runImport(dir, c.tiles, 513, extra);
            const double difference = largestDifference(fromWhole, fromTiles);
            // The map is centred on 8 E, where the tiles meet, so the seam falls at the middle of
            // 513 columns: 256.
            const Steps steps = eastWestSteps(fromTiles, 256);
            std::printf("%s, %s: largest difference tiles vs whole %.6f m; largest east-west "
                        "step at the seam %.3f m, 3 to 8 samples beside it %.3f m\n",
                        c.name, resampling, difference, steps.seam, steps.beside);
            EXPECT_LT(difference, 0.001);
            // The land itself rises and falls, so a step at the seam is not held to zero but to
            // the largest step close by, plus 5 cm.
            EXPECT_LE(steps.seam, steps.beside + 0.05);
            // Tiles must also agree with the whole raster in what the tool reports, not only in
            // the heights.
            EXPECT_NEAR(reportedShift(fromTiles.err), reportedShift(fromWhole.err), 0.001);
            EXPECT_EQ(reportedCoverage(fromTiles.err), reportedCoverage(fromWhole.err));
        }
    }
}

// Tiles of one coordinate system join whatever their formats: a GeoTIFF beside an EHdr, ASCII
// grid or SAGA tile, whose .prj gives the same system in Esri's words and axis order.
TEST(TileImport, OneCoordinateSystemInAnyFormatJoins) {
    const double step = 1.0 / 120.0;
    // The last two grids have the same numbers but different systems, so each must be told apart
    // by its .prj and not by its coordinates.
    const RasterGrid grids[] = {
        {161, 81, {7.0, step, 0, 46.9, 0, -step}, "EPSG:4326"},
        {161, 81, {410000, 500, 0, 5220000, 0, -500}, "EPSG:32632"},
        {161, 81, {410000, 500, 0, 5220000, 0, -500}, "EPSG:26917"},
    };
    for (const RasterGrid& whole : grids) {
        SCOPED_TRACE(whole.srs);
        TempDir dir;
        const std::vector<float> values = landscapeInWholeMetres(whole);
        writeGeoTiff(dir.path("whole.tif"), whole, values, GDT_Float32, nullptr);
        // The tiles share column 80, as SRTM tiles share their edge.
        const Block west{0, 0, 81, 81};
        const Block east{80, 0, 81, 81};
        const double nodata = -9999.0;
        writeGeoTiff(dir.path("west.tif"), blockGrid(whole, west),
                     blockValues(whole, values, west, NAN), GDT_Float32, nullptr);
        // The same east tile is written once in each format. Its voids are -9999 while the west
        // tile has NaN, so the join must cope with a different marker in each input.
        for (const auto& [driver, name] : std::vector<std::pair<const char*, const char*>>{
                 {"EHdr", "east.bil"}, {"AAIGrid", "east.asc"}, {"SAGA", "east.sdat"}}) {
            writeWithDriver(driver, dir.path(name), blockGrid(whole, east),
                            blockValues(whole, values, east, -9999.0f), GDT_Float32, &nodata);
        }
        const ImportedMap fromWhole = runImport(dir, dir.path("whole.tif"), 129);
        for (const char* name : {"east.bil", "east.asc", "east.sdat"}) {
            SCOPED_TRACE(name);
            // The west tile stays the same and one east tile joins it at a time, so a failure
            // points at a single format.
            const ImportedMap fromTiles =
                runImport(dir, {dir.path("west.tif"), dir.path(name)}, 129);
            EXPECT_LT(largestDifference(fromWhole, fromTiles), 0.001);
        }
    }
}

// A missing tile leaves a hole, which the tool fills and reports; the share is the map's
// part on data.
TEST(TileImport, CoverageOfTheMapIsReported) {
    TempDir dir;
    const double step = 1.0 / 1200.0;
    const RasterGrid whole{
        2401, 1201, {7.0 - step / 2, step, 0, 47.0 + step / 2, 0, -step}, "EPSG:4326"};
    std::vector<float> values = landscapeInWholeMetres(whole);
    const auto isVoid = [](float v) { return std::isnan(v); };
    // The landscape's own voids are filled first. Otherwise they would lower the coverage too, and
    // the missing tile would not be the only hole.
    std::replace_if(values.begin(), values.end(), isVoid, 1000.0f);
    for (int i = 0; i < 4; ++i) {
        const Block quarter{i % 2 == 0 ? 0 : 1200, i < 2 ? 0 : 600, i % 2 == 0 ? 1200 : 1201,
                            i < 2 ? 600 : 601};
        writeGeoTiff(dir.path("q" + std::to_string(i) + ".tif"), blockGrid(whole, quarter),
                     blockValues(whole, values, quarter, NAN), GDT_Float32, nullptr);
    }
    // The south-east quarter is left out. The map is centred on the corner where the four meet, so
    // about a quarter of it has no data and 75 percent is expected. The margin allows for the half
    // pixel between that centre and the tiles' edges.
    const ImportedMap three =
        runImport(dir, {dir.path("q0.tif"), dir.path("q1.tif"), dir.path("q2.tif")}, 129,
                  {"--centre", "46.5,8.0"});
    EXPECT_NEAR(reportedCoverage(three.err), 75.0, 1.0) << three.err;
    EXPECT_EQ(three.err.rfind("kestavo-map: the inputs cover ", 0), 0u) << three.err;
    EXPECT_NE(three.err.find("% of the map; the rest is filled to continue the land\n"),
              std::string::npos)
        << three.err;
    // The filled part must hold real heights, with no NaN left over. ASSERT stops at the first bad
    // sample instead of reporting each one.
    for (const float h : three.heights) {
        ASSERT_TRUE(std::isfinite(h));
    }
    // All four: nothing to report.
    const ImportedMap four = runImport(
        dir, {dir.path("q0.tif"), dir.path("q1.tif"), dir.path("q2.tif"), dir.path("q3.tif")}, 129,
        {"--centre", "46.5,8.0"});
    // This holds only if there was no coverage message to take out.
    EXPECT_EQ(withoutCoverage(four.err), four.err);
}

TEST(TileImport, SeveralInputsThatCannotBeTiledFailCleanly) {
    TempDir dir;
    // Both grids are 20 by 20, matching the 400 heights below, and hold the same flat land, so
    // they differ only in where and how they are placed.
    const RasterGrid latLon{20, 20, {7.0, 0.001, 0, 46.0, 0, -0.001}, "EPSG:4326"};
    const RasterGrid utm{20, 20, {430000, 50, 0, 5100000, 0, -50}, "EPSG:32632"};
    const std::vector<float> flat(400, 500.0f);
    writeGeoTiff(dir.path("a.tif"), latLon, flat, GDT_Float32, nullptr);
    writeGeoTiff(dir.path("utm.tif"), utm, flat, GDT_Float32, nullptr);
    // Colour type 0 is gray. A plain PNG like this carries no coordinate system.
    writeBytes(dir.path("gray.png"), makePng(2, 2, 0, 8, {0, 1, 2, 3}));
    // Each case gives the arguments, the exit status and words from the message. Status 2 goes
    // with a command line that is refused, 1 with an input that does not fit or cannot be opened.
    // The first input matters: gray.png twice gives 2, but gray.png after a GeoTIFF gives 1. The
    // last case repeats --beyond in both spellings, which must count as one option.
    const std::vector<RefusedImport> cases = {
        {{"-i", dir.path("gray.png"), "-i", dir.path("gray.png")},
         2,
         "several -i are for georeferenced tiles"},
        {{"-i", dir.path("a.tif"), "-i", dir.path("gray.png")},
         1,
         "gray.png has no coordinate system; several inputs must be georeferenced tiles"},
        {{"-i", dir.path("a.tif"), "-i", dir.path("utm.tif")},
         1,
         "utm.tif is in WGS 84 / UTM zone 32N (EPSG:32632), another coordinate system than " +
             dir.path("a.tif") + "'s WGS 84 (EPSG:4326); the inputs must share one"},
        {{"-i", dir.path("a.tif"), "-i", dir.path("none.tif")}, 1, "none.tif: No such file"},
        {{"-i", dir.path("a.tif"), "--resampling", "bicubic"}, 2, "--resampling must be one of"},
        {{"-i", dir.path("a.tif"), "--beyond", "cliff"}, 2, "--beyond must be land or sea"},
        {{"-i", dir.path("gray.png"), "--resampling", "cubic"}, 2, "--resampling needs a geo"},
        // Only -i repeats.
        {{"-i", dir.path("a.tif"), "--size", "65"}, 2, "--size is given twice"},
        {{"-i", dir.path("a.tif"), "--beyond", "sea", "--beyond=land"}, 2, "--beyond is given"},
    };
    expectFailures(dir, cases);
}
