#include "ImportSupport.h"
#include "SyntheticDem.h"
#include "TestSupport.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

using namespace maptest;

namespace {

// 300 m cells in UTM zone 32 north, 63 km a side: the whole map.
const RasterGrid utmGrid{210, 210, {430000, 300, 0, 5230000, 0, -300}, "EPSG:32632"};

std::vector<float> utmLandscape() {
    const auto middle = utmGrid.toMap(utmGrid.width / 2.0, utmGrid.height / 2.0);
    const auto latLon = latLonOf(utmGrid.srs, middle[0], middle[1]);
    const GroundFrame frame(utmGrid.srs, latLon[0], latLon[1]);
    std::vector<float> values = sampleLandscape(TestLandscape{}, utmGrid, frame);
    for (float& v : values) {
        v = std::round(v); // as 16-bit formats hold them
    }
    return values;
}

RasterGrid withoutSrs(RasterGrid grid) {
    grid.srs.clear();
    return grid;
}

std::string wkt(const char* definition, const char* format, bool multiline) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    EXPECT_EQ(OSRSetFromUserInput(srs, definition), OGRERR_NONE);
    const std::string formatOption = std::string("FORMAT=") + format;
    const char* options[] = {formatOption.c_str(), multiline ? "MULTILINE=YES" : "MULTILINE=NO",
                             nullptr};
    char* text = nullptr;
    EXPECT_EQ(OSRExportToWktEx(srs, &text, options), OGRERR_NONE);
    std::string result = text != nullptr ? text : "";
    CPLFree(text);
    OSRRelease(srs);
    return result;
}

void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

void expectSameHeights(const ImportedMap& map, const ImportedMap& reference) {
    ASSERT_EQ(map.heights.size(), reference.heights.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < map.heights.size(); ++i) {
        largest = std::max(largest,
                           static_cast<double>(std::fabs(map.heights[i] - reference.heights[i])));
    }
    EXPECT_LT(largest, 0.01);
    EXPECT_EQ(reportedShift(map.err), reportedShift(reference.err));
}

} // namespace

// A grid placed on the Earth whose coordinate system was lost is refused with the way to give it
// back for its format, whatever else the command line says; it is never taken for a gray picture
// (a 16-bit .bil of a 841 m relief came out as 38 m). A file without a pixel-to-map transform
// still is one.
TEST(CoordinateSystem, PlacedGridsWithoutOneAreRefusedNeverPictures) {
    TempDir dir;
    const std::vector<float> values = utmLandscape();
    const RasterGrid bare = withoutSrs(utmGrid);
    writeWithDriver("EHdr", dir.path("u16.bil"), bare, values, GDT_UInt16, nullptr);
    writeGeoTiff(dir.path("byte.tif"), bare, std::vector<float>(values.size(), 200.0f), GDT_Byte,
                 nullptr);
    writeWithDriver("XYZ", dir.path("dem.xyz"), bare, values, GDT_Float32, nullptr);
    writeWithDriver("GSAG", dir.path("dem.grd"), bare, values, GDT_Float32, nullptr);
    writeAsciiGrid(dir.path("dem.asc"), bare, values, -9999.0);
    const std::string lost = " has a pixel-to-map transform but no coordinate system, so the size "
                             "of its cells is unknown: give it with --srs (EPSG:32632, a PROJ "
                             "string, WKT or a file holding one, as GDAL's -s_srs takes it) or ";
    const std::string prj = lost + "in " + dir.path("u16.prj") + " beside it";
    const std::vector<RefusedImport> cases = {
        {{"-i", dir.path("u16.bil")}, 1, "u16.bil" + prj},
        {{"-i", dir.path("u16.bil"), "--centre", "46.9,8.0"}, 1, "u16.bil" + prj},
        {{"-i", dir.path("u16.bil"), "--keep-heights"}, 1, "u16.bil" + prj},
        {{"-i", dir.path("u16.bil"), "--min", "0", "--max", "100"}, 1, "u16.bil" + prj},
        {{"-i", dir.path("byte.tif")},
         1,
         "byte.tif" + lost + "add it to the file (gdal_edit.py -a_srs EPSG:32632 " +
             dir.path("byte.tif") + ")"},
        {{"-i", dir.path("dem.xyz"), "--keep-heights"},
         1,
         "dem.xyz" + lost + "in " + dir.path("dem.xyz") +
             ".aux.xml beside it (<PAMDataset><SRS>EPSG:32632</SRS></PAMDataset>)"},
        {{"-i", dir.path("dem.grd")}, 1, "dem.grd" + lost + "add it to the file (gdal_edit.py"},
        {{"-i", dir.path("dem.asc"), "--centre", "46.9,8.0"},
         1,
         "dem.asc" + lost + "in " + dir.path("dem.prj") + " beside it"},
    };
    expectFailures(dir, cases);

    // No transform: a picture, stretched from --min to --max.
    const RasterGrid unplaced{64, 64, {0, 1, 0, 0, 0, 1}, ""};
    std::vector<float> gray(std::size_t{64} * 64);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        gray[i] = static_cast<float>(i % 64) * 1000.0f;
    }
    writeGeoTiff(dir.path("picture.tif"), unplaced, gray, GDT_UInt16, nullptr);
    const ImportedMap picture =
        runImport(dir, dir.path("picture.tif"), 33, {"--min", "0", "--max", "65535"});
    EXPECT_EQ(picture.err, "");
    EXPECT_NEAR(picture.at(0, 32), 63000.0, 1.0);
}

// --srs gives every input the coordinate system it lacks, in GDAL's terms; a .prj spread over
// several lines (as gdalsrsinfo -o wkt_esri writes it) is read; an input that names another is
// refused unless --override-srs.
TEST(CoordinateSystem, GivenOnTheCommandLineOrInAMultiLinePrj) {
    TempDir dir;
    const std::vector<float> values = utmLandscape();
    const RasterGrid bare = withoutSrs(utmGrid);
    writeGeoTiff(dir.path("dem.tif"), utmGrid, values, GDT_Float32, nullptr);
    writeWithDriver("EHdr", dir.path("bare.bil"), bare, values, GDT_Int16, nullptr);
    writeWithDriver("XYZ", dir.path("bare.xyz"), bare, values, GDT_Float32, nullptr);
    writeWithDriver("GSBG", dir.path("bare.grd"), bare, values, GDT_Float32, nullptr);
    writeAsciiGrid(dir.path("esri.asc"), bare, values, -9999.0);
    // As gdalsrsinfo -o wkt_esri prints it: a blank line, then the WKT over several lines.
    const std::string esri = wkt("EPSG:32632", "WKT1_ESRI", true);
    ASSERT_NE(esri.find('\n'), std::string::npos);
    writeText(dir.path("esri.prj"), "\n" + esri + "\n");
    writeText(dir.path("utm.wkt"), wkt("EPSG:32632", "WKT2_2019", true));
    RasterGrid zone33 = utmGrid;
    zone33.srs = "EPSG:32633";
    writeGeoTiff(dir.path("zone33.tif"), zone33, values, GDT_Float32, nullptr);

    const ImportedMap reference = runImport(dir, dir.path("dem.tif"), 65);
    const struct {
        const char* input;
        std::vector<std::string> extra;
    } cases[] = {
        {"bare.bil", {"--srs", "EPSG:32632"}},
        {"bare.xyz", {"--srs", "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs"}},
        {"bare.grd", {"--srs", dir.path("utm.wkt")}},
        {"bare.bil", {"--srs", dir.path("esri.prj")}},
        {"esri.asc", {}},
        // The same system, spelled otherwise: nothing to override.
        {"dem.tif", {"--srs=" + dir.path("esri.prj")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + (c.extra.empty() ? "" : c.extra.back()));
        const ImportedMap map = runImport(dir, dir.path(c.input), 65, c.extra);
        expectSameHeights(map, reference);
    }
    // Overridden: as if the file had been in zone 33 all along.
    const ImportedMap overridden =
        runImport(dir, dir.path("dem.tif"), 65, {"--srs", "EPSG:32633", "--override-srs"});
    expectSameHeights(overridden, runImport(dir, dir.path("zone33.tif"), 65));
    // Tiles: one lacking its system beside one that has it.
    ASSERT_EQ(::mkdir(dir.path("folder").c_str(), 0755), 0);
    const std::vector<RefusedImport> refused = {
        {{"-i", dir.path("dem.tif"), "--srs", "EPSG:32633", "--keep-heights"},
         1,
         "dem.tif is in WGS 84 / UTM zone 32N (EPSG:32632), not in WGS 84 / UTM zone 33N "
         "(EPSG:32633) as --srs says; --override-srs reads it in --srs's all the same"},
        {{"-i", dir.path("bare.xyz"), "-i", dir.path("zone33.tif"), "--srs", "EPSG:32632"},
         1,
         "zone33.tif is in WGS 84 / UTM zone 33N (EPSG:32633), not in WGS 84 / UTM zone 32N"},
        {{"-i", dir.path("dem.tif"), "--override-srs"}, 2, "--override-srs needs --srs"},
        {{"-i", dir.path("dem.tif"), "--srs", "EPSG:99999999"},
         2,
         "--srs must be a coordinate system as GDAL's -s_srs takes it (EPSG:32632, a PROJ "
         "string, WKT or a file holding one), not 'EPSG:99999999'"},
        {{"-i", dir.path("dem.tif"), "--srs", "http://127.0.0.1:9/utm.prj"},
         2,
         "--srs takes a coordinate system or a local file, not the network address"},
        {{"-i", dir.path("dem.tif"), "--srs", dir.path("folder")}, 2, "which is not a regular"},
    };
    expectFailures(dir, refused);
    // The .prj read beside a grid and a file --srs names are inputs, never outputs.
    const std::vector<unsigned char> prj = readBytes(dir.path("esri.prj"));
    const std::vector<unsigned char> named = readBytes(dir.path("utm.wkt"));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-i", dir.path("esri.asc"), "-o", dir.path("esri.prj")},
             {"-i", dir.path("bare.bil"), "--srs", dir.path("utm.wkt"), "-o", dir.path("utm.wkt")},
         }) {
        std::vector<std::string> command = {"import", "--size", "33"};
        command.insert(command.end(), args.begin(), args.end());
        const RunResult run = runTool(command);
        EXPECT_EQ(run.exitCode, 1);
        expectOneErrorLine(run, " (the same file); writing it would destroy the input");
    }
    EXPECT_EQ(readBytes(dir.path("esri.prj")), prj);
    EXPECT_EQ(readBytes(dir.path("utm.wkt")), named);
}
