#include "ImportSupport.h"
#include "SyntheticDem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

using namespace maptest;

namespace {

// A raster written for a test, and what the test knows about it.
struct MadeRaster {
    std::string path;
    RasterGrid grid;
    std::vector<bool> voids;
    // The ground frame its heights were made in, centred on the raster's middle.
    std::unique_ptr<GroundFrame> frame;
};

MadeRaster startRaster(const RasterGrid& grid) {
    MadeRaster made;
    made.grid = grid;
    const auto middle = grid.toMap(grid.width / 2.0, grid.height / 2.0);
    const auto latLon = latLonOf(grid.srs, middle[0], middle[1]);
    made.frame = std::make_unique<GroundFrame>(grid.srs, latLon[0], latLon[1]);
    return made;
}

// 50 m pixels in UTM zone 32 north, 35 km west of the zone's central meridian, where grid
// north is a third of a degree off true north.
MadeRaster makeUtmGeoTiff(const TempDir& dir) {
    MadeRaster made = startRaster({1400, 1400, {430000, 50, 0, 5200000, 0, -50}, "EPSG:32632"});
    std::vector<float> values = sampleLandscape(TestLandscape{}, made.grid, *made.frame);
    const double nodata = -9999.0;
    made.voids = punchVoids(values, made.grid, static_cast<float>(nodata));
    made.path = dir.path("utm.tif");
    writeGeoTiff(made.path, made.grid, values, GDT_Float32, &nodata);
    return made;
}

// Latitude and longitude, 3 arc-seconds a pixel, around 46 degrees north: a pixel is 64 m
// wide and 93 m high on the ground. NaN marks the voids, with no declared nodata value.
MadeRaster makeLatLonGeoTiff(const TempDir& dir) {
    const double step = 1.0 / 1200.0;
    MadeRaster made = startRaster({1200, 840, {7.0, step, 0, 46.35, 0, -step}, "EPSG:4326"});
    std::vector<float> values = sampleLandscape(TestLandscape{}, made.grid, *made.frame);
    made.voids = punchVoids(values, made.grid, NAN);
    made.path = dir.path("latlon.tif");
    writeGeoTiff(made.path, made.grid, values, GDT_Float32, nullptr);
    return made;
}

// An SRTM one-arc-second tile as SRTM names it, with -32768 voids.
MadeRaster makeHgtTile(const TempDir& dir) {
    const double step = 1.0 / 3600.0;
    // Sample centres sit on whole arc-seconds, so the tile's edges reach half a pixel out.
    MadeRaster made = startRaster(
        {3601, 3601, {7.0 - step / 2, step, 0, 47.0 + step / 2, 0, -step}, "EPSG:4326"});
    std::vector<float> values = sampleLandscape(TestLandscape{}, made.grid, *made.frame);
    made.voids = punchVoids(values, made.grid, NAN);
    made.path = dir.path("N46E007.hgt");
    writeHgt(made.path, values);
    return made;
}

// An Esri ASCII grid (with its .prj) of 100 m cells in the European equal-area projection,
// far east of its centre meridian, where grid north is about 9 degrees off true north.
MadeRaster makeAsciiGrid(const TempDir& dir) {
    MadeRaster made = startRaster({760, 760, {5300000, 100, 0, 2500000, 0, -100}, "EPSG:3035"});
    std::vector<float> values = sampleLandscape(TestLandscape{}, made.grid, *made.frame);
    const double nodata = -9999.0;
    made.voids = punchVoids(values, made.grid, static_cast<float>(nodata));
    made.path = dir.path("dem.asc");
    writeAsciiGrid(made.path, made.grid, values, nodata);
    return made;
}

double centreOf(const ImportedMap& map) {
    const int hi = map.size / 2;
    const int lo = map.size % 2 == 1 ? hi : hi - 1;
    return (map.at(lo, lo) + map.at(lo, hi) + map.at(hi, lo) + map.at(hi, hi)) / 4.0;
}

bool nearVoid(const MadeRaster& raster, double column, double row, int reach) {
    const int c0 = static_cast<int>(std::floor(column));
    const int r0 = static_cast<int>(std::floor(row));
    for (int r = std::max(0, r0 - reach); r <= std::min(raster.grid.height - 1, r0 + reach); ++r) {
        for (int c = std::max(0, c0 - reach); c <= std::min(raster.grid.width - 1, c0 + reach);
             ++c) {
            if (raster.voids[static_cast<std::size_t>(r) * raster.grid.width + c]) {
                return true;
            }
        }
    }
    return false;
}

// Compares the map with the landscape the raster was made from, on a lattice of samples:
// `mapFrame` is the ground frame around the map's own centre, `scale` and `shift` what the
// tool was asked to do to the heights. Samples beyond the raster must be sea level; returns
// how many there were.
int expectLandscape(const ImportedMap& map, const MadeRaster& raster, const GroundFrame& mapFrame,
                    double scale, double shift) {
    const TestLandscape land;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::pair<int, int>> samples;
    for (int r = 0; r < map.size; r += 4) {
        for (int c = 0; c < map.size; c += 4) {
            samples.emplace_back(r, c);
            x.push_back(map.east(c));
            y.push_back(map.north(r));
        }
    }
    mapFrame.fromGround(x, y); // now in the raster's coordinates
    std::vector<double> east = x;
    std::vector<double> north = y;
    raster.frame->toGround(east, north); // where the raster's landscape has them
    const auto& t = raster.grid.transform;
    int compared = 0;
    int filled = 0;
    int sea = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto [r, c] = samples[k];
        const double value = map.at(r, c);
        EXPECT_TRUE(std::isfinite(value)) << r << "," << c;
        const double column = (x[k] - t[0]) / t[1];
        const double row = (y[k] - t[3]) / t[5];
        const double margin = 3.0;
        if (column < -margin || row < -margin || column > raster.grid.width + margin ||
            row > raster.grid.height + margin) {
            // The shift is reported to the hundredth.
            EXPECT_NEAR(value, shift, 0.006) << "sea level beyond the raster at " << r << "," << c;
            ++sea;
            continue;
        }
        if (column < margin || row < margin || column > raster.grid.width - margin ||
            row > raster.grid.height - margin) {
            continue; // the raster's edge, half in and half out
        }
        const double expected = land.height(east[k], north[k]) * scale + shift;
        if (nearVoid(raster, column, row, 8)) {
            // Filled from around the void: close to the true ground, far from -32768.
            EXPECT_NEAR(value, expected, 60.0 * scale) << "void at " << r << "," << c;
            ++filled;
            continue;
        }
        // Resampling to the map's spacing smooths the cone a little, most of all at its tip
        // and rim; the plane comes out exact but for the rounding of 16-bit samples.
        const double fromCone = std::hypot(east[k] - land.coneEast, north[k] - land.coneNorth);
        const double fromKink = std::min(fromCone, std::fabs(fromCone - land.coneRadius));
        double tolerance = 1.0;
        if (fromKink < 2 * map.spacing()) {
            tolerance = 30.0;
        } else if (fromCone < land.coneRadius) {
            tolerance = 8.0;
        }
        tolerance *= scale;
        EXPECT_NEAR(value, expected, tolerance) << "at " << r << "," << c;
        ++compared;
    }
    EXPECT_GT(compared, static_cast<int>(samples.size()) / 3);
    EXPECT_GT(filled, 3);
    return sea;
}

// Width in samples, east-west and north-south through its tip, of the part of the cone that
// stands above half its height: equal when the cone came out round.
std::pair<int, int> coneWidths(const ImportedMap& map, double shift) {
    const TestLandscape land;
    auto above = [&](int r, int c) {
        const double cone = map.at(r, c) - shift - land.plane(map.east(c), map.north(r));
        return cone > land.coneHeight / 2;
    };
    const int tipCol =
        static_cast<int>(std::lround(land.coneEast / map.spacing() + (map.size - 1) / 2.0));
    const int tipRow =
        static_cast<int>(std::lround((map.size - 1) / 2.0 - land.coneNorth / map.spacing()));
    int eastWest = 0;
    int northSouth = 0;
    for (int i = 0; i < map.size; ++i) {
        eastWest += above(tipRow, i);
        northSouth += above(i, tipCol);
    }
    return {eastWest, northSouth};
}

// The same heights to a hundredth, the same shift and coverage, and no warning.
void expectSameImport(const ImportedMap& map, const ImportedMap& reference) {
    EXPECT_EQ(reportedShift(map.err), reportedShift(reference.err));
    EXPECT_EQ(reportedCoverage(map.err), reportedCoverage(reference.err));
    double largest = 0.0;
    for (std::size_t i = 0; i < map.heights.size(); ++i) {
        largest = std::max(largest,
                           static_cast<double>(std::fabs(map.heights[i] - reference.heights[i])));
    }
    EXPECT_LT(largest, 0.01);
    EXPECT_EQ(withoutCoverage(map.err).find("warning"), std::string::npos) << map.err;
}

} // namespace

TEST(GeoImport, EveryKindOfRasterComesOutAtTrueScale) {
    const struct {
        const char* name;
        std::function<MadeRaster(const TempDir&)> make;
        int size;
    } cases[] = {
        {"GeoTIFF in UTM", makeUtmGeoTiff, 257},
        {"GeoTIFF in latitude/longitude at 46 N", makeLatLonGeoTiff, 257},
        {"SRTM tile N46E007.hgt", makeHgtTile, 513},
        {"ASCII grid in LAEA Europe", makeAsciiGrid, 257},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const MadeRaster raster = c.make(dir);
        const ImportedMap map = runImport(dir, raster.path, c.size);
        const double shift = reportedShift(map.err);
        const TestLandscape land;
        EXPECT_NEAR(shift, 150.0 - land.height(0, 0), 1.0);

        // The ball drops from 1000 onto the centre, which sits where generated maps have it.
        EXPECT_NEAR(centreOf(map), 150.0, 0.01);
        EXPECT_LT(centreOf(map), dropHeight);

        // North is row 0 and east the last column: the land rises 0.02 per metre northwards
        // and 0.01 eastwards, so one sample apart that is spacing * slope.
        const int m = map.size / 2;
        const int edge = map.size / 4;
        EXPECT_NEAR(map.at(m - edge, m - edge) - map.at(m + edge, m - edge),
                    2 * edge * map.spacing() * land.northSlope, 2.0);
        EXPECT_NEAR(map.at(m + edge, m + edge) - map.at(m + edge, m - edge),
                    2 * edge * map.spacing() * land.eastSlope, 2.0);

        EXPECT_EQ(expectLandscape(map, raster, *raster.frame, 1.0, shift), 0);

        const auto [eastWest, northSouth] = coneWidths(map, shift);
        const double expectedWidth = land.coneRadius / map.spacing();
        EXPECT_NEAR(eastWest, expectedWidth, 2.0);
        EXPECT_NEAR(northSouth, expectedWidth, 2.0);
    }
}

TEST(GeoImport, ChosenCentreMovesTheMapAndBeyondTheRasterIsSeaLevel) {
    TempDir dir;
    const MadeRaster raster = makeUtmGeoTiff(dir);
    // 25 km east of the raster's middle, 10 km short of its east edge: the map's eastern
    // third lies beyond the raster.
    const auto middle = raster.grid.toMap(raster.grid.width / 2.0, raster.grid.height / 2.0);
    const double x = middle[0] + 25000.0;
    const double y = middle[1];
    const auto latLon = latLonOf(raster.grid.srs, x, y);
    const GroundFrame mapFrame(raster.grid.srs, latLon[0], latLon[1]);

    const ImportedMap byXy =
        runImport(dir, raster.path, 129,
                  {"--centre-xy", std::to_string(x) + "," + std::to_string(y), "--beyond", "sea"});
    char latLonText[64];
    // Written as coordinates are often copied, with a space after the comma.
    std::snprintf(latLonText, sizeof latLonText, "%.9f, %.9f", latLon[0], latLon[1]);
    const ImportedMap byLatLon =
        runImport(dir, raster.path, 129, {"--centre", latLonText, "--beyond=sea"});

    const double shift = reportedShift(byXy.err);
    // A third beyond the raster, a little more in its voids.
    EXPECT_NEAR(reportedCoverage(byXy.err), 66.0, 2.0) << byXy.err;
    EXPECT_NE(byXy.err.find("beyond the data is sea level"), std::string::npos) << byXy.err;
    EXPECT_NEAR(centreOf(byXy), 150.0, 0.01);
    EXPECT_GT(expectLandscape(byXy, raster, mapFrame, 1.0, shift), 100);
    // The eastern third is flat sea level (0 before the shift).
    EXPECT_NEAR(byXy.at(64, 128), shift, 0.006);
    EXPECT_NEAR(byXy.at(0, 110), shift, 0.006);
    EXPECT_GT(byXy.at(64, 70), shift + 500);
    for (std::size_t i = 0; i < byXy.heights.size(); ++i) {
        ASSERT_NEAR(byXy.heights[i], byLatLon.heights[i], 0.01) << i;
    }
}

TEST(GeoImport, VerticalScaleAndKeptHeights) {
    TempDir dir;
    const MadeRaster raster = makeLatLonGeoTiff(dir);
    const TestLandscape land;
    const double ground = land.height(0, 0); // 1200 at the centre
    const struct {
        std::vector<std::string> extra;
        double scale;
        bool kept;
        bool warned;
    } cases[] = {
        {{"--vertical-scale", "2"}, 2.0, false, false},
        {{"--keep-heights"}, 1.0, true, true},
        {{"--keep-heights", "--vertical-scale=0.5"}, 0.5, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.back());
        const ImportedMap map = runImport(dir, raster.path, 129, c.extra);
        const double shift = c.kept ? 0.0 : reportedShift(map.err);
        if (c.kept) {
            EXPECT_EQ(map.err.find("shifted"), std::string::npos) << map.err;
            EXPECT_NEAR(centreOf(map), ground * c.scale, 1.0);
        } else {
            EXPECT_NEAR(shift, 150.0 - ground * c.scale, 1.0);
            EXPECT_NEAR(centreOf(map), 150.0, 0.01);
        }
        // The voids are filled, and the tool says so.
        EXPECT_NEAR(reportedCoverage(map.err), 99.5, 0.4) << map.err;
        const std::string notes = withoutCoverage(map.err);
        if (c.warned) {
            EXPECT_EQ(notes.rfind("kestavo-map: warning: the map centre is at 1200", 0), 0u)
                << map.err;
            EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1) << map.err;
        } else if (c.kept) {
            EXPECT_EQ(notes, "");
        }
        EXPECT_EQ(expectLandscape(map, raster, *raster.frame, c.scale, shift), 0);
    }
}

TEST(GeoImport, BadRastersAndMisplacedOptionsFailCleanly) {
    TempDir dir;
    const MadeRaster latLon = makeLatLonGeoTiff(dir);
    const RasterGrid small{20, 20, {7.0, 0.001, 0, 46.0, 0, -0.001}, "EPSG:4326"};
    const std::vector<float> flat(400, 500.0f);
    writeGeoTiff(dir.path("two.tif"), small, flat, GDT_Float32, nullptr, 2);
    const double nodata = 500.0;
    writeGeoTiff(dir.path("empty.tif"), small, flat, GDT_Float32, &nodata);
    // Not one flat fill, which would be refused as a nodata value before any scaling.
    std::vector<float> huge(400);
    for (std::size_t i = 0; i < huge.size(); ++i) {
        huge[i] = 5e4f + 100.0f * static_cast<float>(i);
    }
    writeGeoTiff(dir.path("huge.tif"), small, huge, GDT_Float32, nullptr);
    writeBytes(dir.path("junk.tif"), {'I', 'I', 42, 0, 1, 2, 3, 4, 5, 6, 7});
    writeBytes(dir.path("words.asc"), {'h', 'i', 'l', 'l', 's', '\n'});
    // An ASCII grid without its .prj: a grid, but no way to know the scale.
    const char grid[] = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 30\n1 2\n3 4\n";
    writeBytes(dir.path("bare.asc"), std::vector<unsigned char>(grid, grid + sizeof grid - 1));
    writeBytes(dir.path("gray.png"), makePng(2, 2, 0, 8, {0, 1, 2, 3}));
    // Cut short, as an interrupted download leaves it.
    std::vector<unsigned char> whole = readBytes(latLon.path);
    whole.resize(whole.size() / 2);
    writeBytes(dir.path("cut.tif"), whole);
    writeWithDriver("GPKG", dir.path("dem.gpkg"), small, flat, GDT_Float32, nullptr);
    const RasterGrid one{1, 1, {7.0, 0.001, 0, 46.0, 0, -0.001}, "EPSG:4326"};
    writeGeoTiff(dir.path("one.tif"), one, {500.0f}, GDT_Float32, nullptr);
    const std::vector<RefusedImport> cases = {
        {{"-i", dir.path("two.tif")}, 1, "two.tif has 2 bands"},
        {{"-i", latLon.path, "--centre", "10,10"},
         1,
         "does not cover the centre latitude 10.000000, longitude 10.000000"},
        {{"-i", latLon.path, "--centre-xy", "9.5,46"}, 1, "does not cover the centre X 9.500"},
        {{"-i", dir.path("empty.tif")}, 1, "empty.tif holds no heights"},
        // Kept: with the land continued over the whole map, the shift would bring it back.
        {{"-i", dir.path("huge.tif"), "--vertical-scale", "100", "--keep-heights"},
         1,
         "beyond the game's limit"},
        {{"-i", dir.path("junk.tif")}, 1, "junk.tif is damaged or truncated"},
        {{"-i", dir.path("cut.tif")}, 1, "cut.tif is damaged or truncated: "},
        {{"-i", dir.path("dem.gpkg")}, 1, "dem.gpkg is an SQLite database (GeoPackage"},
        {{"-i", dir.path("one.tif")}, 1, "one.tif has 1 x 1 samples; a map needs at least 2 x 2"},
        {{"-i", dir.path("words.asc")}, 1, "words.asc is not a raster GDAL can read"},
        {{"-i", dir.path("bare.asc")},
         1,
         "bare.asc has a pixel-to-map transform but no coordinate system"},
        {{"-i", dir.path("missing.tif")}, 1, "missing.tif: No such file"},
        {{"-i", latLon.path, "--min", "0"}, 2, "--min is for pictures without coordinates"},
        {{"-i", dir.path("gray.png"), "--centre", "46,7"}, 2, "--centre needs a georeferenced"},
        {{"-i", dir.path("gray.png"), "--keep-heights"}, 2, "--keep-heights needs a geo"},
        {{"-i", latLon.path, "--centre", "95,7"}, 2, "latitude from -90 to 90"},
        {{"-i", latLon.path, "--centre", "46"}, 2, "--centre must be LAT,LON"},
        {{"-i", latLon.path, "--centre-xy", "1,x"}, 2, "--centre-xy must be X,Y"},
        {{"-i", latLon.path, "--centre", "46,7", "--centre-xy", "7,46"}, 2, "not both"},
        {{"-i", latLon.path, "--vertical-scale", "0"}, 2, "--vertical-scale must be a number"},
        {{"-i", latLon.path, "--vertical-scale", "101"}, 2, "--vertical-scale"},
        {{"-i", latLon.path, "--keep-heights=yes"}, 2, "--keep-heights takes no value"},
    };
    expectFailures(dir, cases);
}

// The formats map makers bring hold the same heights and import the same: an SRTM tile
// N46E007.hgt (3 arc-seconds, -32768 voids) against a GeoTIFF, an Esri ASCII grid and a netCDF
// file (as GEBCO and ETOPO come) of the same grid with -9999 voids.
TEST(GeoImport, EveryFormatImportsTheSame) {
    TempDir dir;
    const double step = 1.0 / 1200.0;
    const RasterGrid grid{
        1201, 1201, {7.0 - step / 2, step, 0, 47.0 + step / 2, 0, -step}, "EPSG:4326"};
    const auto middle = grid.toMap(grid.width / 2.0, grid.height / 2.0);
    const auto latLon = latLonOf(grid.srs, middle[0], middle[1]);
    const GroundFrame frame(grid.srs, latLon[0], latLon[1]);
    std::vector<float> values = sampleLandscape(TestLandscape{}, grid, frame);
    for (float& v : values) {
        v = std::round(v); // as 16 bits hold them
    }
    punchVoids(values, grid, NAN);
    writeHgt(dir.path("N46E007.hgt"), values);
    std::vector<float> marked = values;
    const auto isVoid = [](float v) { return std::isnan(v); };
    std::replace_if(marked.begin(), marked.end(), isVoid, -9999.0f);
    const double nodata = -9999.0;
    writeGeoTiff(dir.path("dem.tif"), grid, marked, GDT_Float32, &nodata);
    writeAsciiGrid(dir.path("dem.asc"), grid, marked, nodata);
    writeWithDriver("netCDF", dir.path("dem.nc"), grid, marked, GDT_Float32, &nodata);
    const ImportedMap reference = runImport(dir, dir.path("N46E007.hgt"), 257);
    EXPECT_NEAR(reportedShift(reference.err), 150.0 - TestLandscape{}.height(0, 0), 1.0);
    for (const char* name : {"dem.tif", "dem.asc", "dem.nc"}) {
        SCOPED_TRACE(name);
        const ImportedMap map = runImport(dir, dir.path(name), 257);
        expectSameImport(map, reference);
    }
}

// Every other local elevation format imports as a GeoTIFF of the same data: a
// 30 arc-second grid (a DTED level 0 cell) with -9999 voids.
TEST(GeoImport, EveryOtherLocalFormatImportsTheSame) {
    TempDir dir;
    const double step = 1.0 / 120.0;
    const RasterGrid grid{
        121, 121, {7.0 - step / 2, step, 0, 47.0 + step / 2, 0, -step}, "EPSG:4326"};
    const auto middle = grid.toMap(grid.width / 2.0, grid.height / 2.0);
    const auto latLon = latLonOf(grid.srs, middle[0], middle[1]);
    const GroundFrame frame(grid.srs, latLon[0], latLon[1]);
    std::vector<float> values = sampleLandscape(TestLandscape{}, grid, frame);
    for (float& v : values) {
        v = std::round(v); // as 16-bit formats hold them
    }
    punchVoids(values, grid, NAN);
    const auto isVoid = [](float v) { return std::isnan(v); };
    std::vector<float> marked = values;
    std::replace_if(marked.begin(), marked.end(), isVoid, -9999.0f);
    const double nodata = -9999.0;
    writeGeoTiff(dir.path("dem.tif"), grid, marked, GDT_Float32, &nodata);
    // Formats that only GDAL's side file (.aux.xml) gives a coordinate system or nodata value
    // get one, as GDAL writes it.
    for (const auto& [driver, name] : std::vector<std::pair<const char*, const char*>>{
             {"EHdr", "dem.bil"},
             {"ENVI", "envi.dat"},
             {"USGSDEM", "dem.dem"},
             {"GSAG", "ascii.grd"},
             {"GSBG", "binary.grd"},
             {"GS7BG", "surfer7.grd"},
             {"XYZ", "dem.xyz"},
             {"GTX", "dem.gtx"},
             {"BT", "dem.bt"},
             {"SAGA", "dem.sdat"},
             {"SIGDEM", "dem.sigdem"},
         }) {
        writeWithDriver(driver, dir.path(name), grid, marked, GDT_Float32, &nodata);
    }
    // XYZ holds neither.
    const std::string pam = "<PAMDataset><SRS>EPSG:4326</SRS><PAMRasterBand band=\"1\">"
                            "<NoDataValue>-9999</NoDataValue></PAMRasterBand></PAMDataset>\n";
    writeBytes(dir.path("dem.xyz.aux.xml"), std::vector<unsigned char>(pam.begin(), pam.end()));
    // DTED marks its voids -32767, in 16 bits.
    std::vector<float> dted = values;
    std::replace_if(dted.begin(), dted.end(), isVoid, -32767.0f);
    const double dtedVoid = -32767.0;
    writeWithDriver("DTED", dir.path("e007n46.dt0"), grid, dted, GDT_Int16, &dtedVoid);
    // GDAL reads GRASS ASCII grids but does not write them.
    writeGrassAscii(dir.path("grass.asc"), grid, marked, nodata);

    const ImportedMap reference = runImport(dir, dir.path("dem.tif"), 257);
    for (const char* name :
         {"dem.bil", "envi.dat", "dem.dem", "ascii.grd", "binary.grd", "surfer7.grd", "dem.xyz",
          "dem.gtx", "dem.bt", "dem.sdat", "dem.sigdem", "e007n46.dt0", "grass.asc"}) {
        SCOPED_TRACE(name);
        const ImportedMap map = runImport(dir, dir.path(name), 257);
        expectSameImport(map, reference);
    }
}

namespace {

// A slope from 100 to 395 units, west to east, over 1.2 degrees around 46 degrees north: more
// than the map.
const RasterGrid slopeGrid{60, 60, {7.0, 0.02, 0, 46.6, 0, -0.02}, "EPSG:4326"};

std::vector<float> slopeValues() {
    std::vector<float> values(3600);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 100.0f + 5.0f * static_cast<float>(i % 60);
    }
    return values;
}

void setUnit(const std::string& path, const char* unit) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    ASSERT_NE(dataset, nullptr);
    GDALSetRasterUnitType(GDALGetRasterBand(dataset, 1), unit);
    GDALClose(dataset);
}

} // namespace

// Units as GDAL, PROJ and EPSG write them, in any case; the vertical coordinate system's unit
// when the band names none; an unknown unit is said and taken as metres.
TEST(GeoImport, HeightUnitsAreReadAsGdalAndProjSpellThem) {
    TempDir dir;
    writeGeoTiff(dir.path("metres.tif"), slopeGrid, slopeValues(), GDT_Float32, nullptr);
    const ImportedMap reference = runImport(dir, dir.path("metres.tif"), 33, {"--keep-heights"});
    EXPECT_EQ(reference.err, "");
    const double usFoot = 1200.0 / 3937.0;
    const struct {
        const char* unit;
        double metres;
    } cases[] = {
        {"Feet", 0.3048},
        {"Foot_US", usFoot},
        {"US survey foot", usFoot},
        {"international foot", 0.3048},
        {"FOOT", 0.3048},
        {"ftUS", usFoot},
        {"us-ft", usFoot},
        {"Meters", 1.0},
        {"metre", 1.0},
        {"cm", 0.01},
        {"furlong", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        writeGeoTiff(dir.path("unit.tif"), slopeGrid, slopeValues(), GDT_Float32, nullptr);
        setUnit(dir.path("unit.tif"), c.unit);
        const ImportedMap map = runImport(dir, dir.path("unit.tif"), 33, {"--keep-heights"});
        for (std::size_t i = 0; i < map.heights.size(); ++i) {
            ASSERT_NEAR(map.heights[i], reference.heights[i] * c.metres, 1e-3) << i;
        }
        if (std::string(c.unit) == "furlong") {
            EXPECT_EQ(map.err, "kestavo-map: warning: " + dir.path("unit.tif") +
                                   " gives its heights in 'furlong', a unit import does not "
                                   "know; they are taken as metres\n");
        } else {
            EXPECT_EQ(map.err, "");
        }
    }
    // No unit on the band, US survey feet in the vertical coordinate system (NAVD88 height).
    RasterGrid compound = slopeGrid;
    compound.srs = "EPSG:4326+6360";
    writeWithDriver("GSBG", dir.path("navd88.grd"), compound, slopeValues(), GDT_Float32, nullptr);
    const ImportedMap map = runImport(dir, dir.path("navd88.grd"), 33, {"--keep-heights"});
    for (std::size_t i = 0; i < map.heights.size(); ++i) {
        ASSERT_NEAR(map.heights[i], reference.heights[i] * usFoot, 1e-3) << i;
    }
}

// Heights no ground has are reported with the nodata value that would make them voids: a
// warning where the fill could be a height (-9999 m is a sea floor), a refusal where no place on
// Earth is that high or deep, found before any work when no map could hold the value at all.
TEST(GeoImport, HeightsNoGroundHasAreReported) {
    TempDir dir;
    const double step = 1.0 / 1200.0;
    const RasterGrid grid{600, 600, {7.0, step, 0, 46.25, 0, -step}, "EPSG:4326"};
    const auto middle = grid.toMap(grid.width / 2.0, grid.height / 2.0);
    const auto latLon = latLonOf(grid.srs, middle[0], middle[1]);
    const GroundFrame frame(grid.srs, latLon[0], latLon[1]);
    const std::vector<float> land = sampleLandscape(TestLandscape{}, grid, frame);
    // A void of 60 x 60 pixels near the middle, filled with `fill`.
    auto withVoid = [&](float fill) {
        std::vector<float> values = land;
        for (int r = 250; r < 310; ++r) {
            for (int c = 200; c < 260; ++c) {
                values[static_cast<std::size_t>(r) * grid.width + c] = fill;
            }
        }
        return values;
    };
    std::vector<float> decimetres = land;
    for (float& v : decimetres) {
        v *= 10.0f;
    }
    // A tenth of a metre of relief across the whole map.
    std::vector<float> nearlyFlat(land.size());
    for (std::size_t i = 0; i < nearlyFlat.size(); ++i) {
        nearlyFlat[i] = 500.0f + 0.1f * static_cast<float>(i % 600) / 600.0f;
    }
    const double declared = -9999.0;
    const struct {
        const char* name;
        std::vector<float> values;
        const double* nodata;
        bool refused;
        std::vector<std::string> mentions; // in the warning or error line, or none
    } cases[] = {
        {"undeclared -9999",
         withVoid(-9999.0f),
         nullptr,
         false,
         {"hold -9999, an undeclared nodata value? Declaring it (gdal_edit.py -a_nodata -9999 "}},
        {"undeclared -32767",
         withVoid(-32767.0f),
         nullptr,
         true,
         {"heights reach ", "below the deepest sea floor (about -11 km): ",
          "hold -32767, an undeclared nodata value? Declaring it (gdal_edit.py -a_nodata -32767 "}},
        {"undeclared 30000", withVoid(30000.0f), nullptr, true, {"(gdal_edit.py -a_nodata 30000 "}},
        {"undeclared 1e30",
         withVoid(1e30f),
         nullptr,
         true,
         {"dem.tif holds 1e30 in 3600 samples under the map, no height at all: an undeclared "
          "nodata value? Declaring it (gdal_edit.py -a_nodata 1e30 "}},
        {"undeclared lowest float",
         withVoid(-3.4028234663852886e38f),
         nullptr,
         true,
         {"holds -3.4028235e38 in 3600 samples", "(gdal_edit.py -a_nodata -3.4028235e38 "}},
        {"decimetres taken as metres",
         decimetres,
         nullptr,
         false,
         {"above the highest peak (about 9 km): check the height unit (none given, taken as "
          "metres), the scale and any undeclared nodata value of "}},
        {"declared -9999", withVoid(-9999.0f), &declared, false, {}},
        {"clean", land, nullptr, false, {}},
        {"flat", std::vector<float>(land.size(), 500.0f), nullptr, false, {"the map is flat"}},
        {"relief of 0.1 m",
         nearlyFlat,
         nullptr,
         false,
         {"warning: the map is flat, its heights within 0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeGeoTiff(dir.path("dem.tif"), grid, c.values, GDT_Float32, c.nodata);
        if (c.refused) {
            std::remove(dir.path("out.raw").c_str());
            const RunResult run = runTool(
                {"import", "-i", dir.path("dem.tif"), "-o", dir.path("out.raw"), "--size", "257"});
            EXPECT_EQ(run.exitCode, 1);
            for (const std::string& text : c.mentions) {
                expectOneErrorLine(run, text);
            }
            EXPECT_EQ(dir.list(), std::vector<std::string>{"dem.tif"});
            continue;
        }
        const ImportedMap map = runImport(dir, dir.path("dem.tif"), 257);
        std::string warning;
        std::istringstream lines(map.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("warning") != std::string::npos) {
                EXPECT_EQ(warning, "") << map.err;
                warning = line;
            }
        }
        EXPECT_EQ(warning.empty(), c.mentions.empty()) << map.err;
        for (const std::string& text : c.mentions) {
            EXPECT_NE(warning.find(text), std::string::npos) << map.err;
        }
    }
}
