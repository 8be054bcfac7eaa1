// The map tool's import of a whole map against GDAL's own pipeline making the same map
// (gdal_fillnodata.py, then gdalwarp onto the tool's grid), side by side in one run: CPU time
// (user + system, all threads) and peak resident memory of each process, from wait4. Writes a
// one-arc-second latitude/longitude GeoTIFF of hills with a reservoir-sized hole into DIR, then
// imports a 4097 x 4097 map around its middle, and the same map with a sliver beyond the data.
// Prints "metric value" lines. With "fine", instead: an 8 m UTM EHdr grid (with its .prj) that
// covers the whole map, 7744 x 7744 floats (240 MB), imported at N = 4097 and N = 1025 against
// gdalwarp -r cubic (default -wm) onto the same grid: the cost of a source much finer than the
// map. The files are removed at the end. With "lidar": 16 x 16 GeoTIFF tiles of 3840 x 3840
// floats at 1 m (DEFLATE, floating-point predictor, UTM zone 32, about 5.2 GB on disk), written
// by two processes at a low priority unless DIR holds them already and kept there, imported at
// N = 4097 as 256 inputs against gdalwarp over gdalbuildvrt's mosaic of them. Every mode
// runs gdal-bin's tools (gdalwarp; gdalbuildvrt with lidar; gdal_fillnodata.py by default).
//
// Usage: import-bench KESTAVO_MAP DIR [fine | lidar]
#include "FillGrid.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int tileSide = 3601;
constexpr double arcSecond = 1.0 / 3600.0;
constexpr double nodata = -9999.0;

struct Cost {
    double cpuS = 0.0;
    double peakMib = 0.0;
};

// Runs a command to its end; its CPU time and peak memory.
Cost run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "import-bench: %s failed\n", command.front().c_str());
        std::exit(1);
    }
    Cost cost;
    cost.cpuS = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    cost.peakMib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return cost;
}

// Hills at 30 m a pixel, and a hole of about 8 x 4 km (a reservoir) south-west of the middle.
void writeTile(const std::string& path) {
    GDALAllRegister();
    GDALDatasetH tile = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), tileSide, tileSide,
                                   1, GDT_Float32, nullptr);
    double transform[6] = {7.0 - arcSecond / 2, arcSecond, 0, 47.0 + arcSecond / 2, 0, -arcSecond};
    GDALSetGeoTransform(tile, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(tile, srs);
    OSRRelease(srs);
    GDALRasterBandH band = GDALGetRasterBand(tile, 1);
    GDALSetRasterNoDataValue(band, nodata);
    std::vector<float> row(tileSide);
    for (int y = 0; y < tileSide; ++y) {
        for (int x = 0; x < tileSide; ++x) {
            const bool hole = x >= 1500 && x < 1880 && y >= 1900 && y < 2030;
            row[x] = hole ? static_cast<float>(nodata) : maptest::hills(x, y);
        }
        if (GDALRasterIO(band, GF_Write, 0, y, tileSide, 1, row.data(), tileSide, 1, GDT_Float32, 0,
                         0) != CE_None) {
            std::fprintf(stderr, "import-bench: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    GDALClose(tile);
}

// Smooth hills a few km across and ridges of a few hundred metres, x and y in metres.
float fineHills(double x, double y) {
    return static_cast<float>(900.0 + 500.0 * std::sin(x / 2100.0) * std::cos(y / 1700.0) +
                              120.0 * std::sin((x + 2.0 * y) / 430.0) +
                              15.0 * std::cos((3.0 * x - y) / 90.0));
}

constexpr int fineSide = 7744;
constexpr double fineCell = 8.0;
constexpr double fineWest = 400000.0;
constexpr double fineNorth = 5200000.0;

void writeFineGrid(const std::string& path) {
    GDALAllRegister();
    GDALDatasetH grid = GDALCreate(GDALGetDriverByName("EHdr"), path.c_str(), fineSide, fineSide, 1,
                                   GDT_Float32, nullptr);
    double transform[6] = {fineWest, fineCell, 0, fineNorth, 0, -fineCell};
    GDALSetGeoTransform(grid, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32632);
    GDALSetSpatialRef(grid, srs);
    OSRRelease(srs);
    GDALRasterBandH band = GDALGetRasterBand(grid, 1);
    std::vector<float> row(fineSide);
    for (int y = 0; y < fineSide; ++y) {
        for (int x = 0; x < fineSide; ++x) {
            row[x] = fineHills(fineCell * x, fineCell * y);
        }
        if (GDALRasterIO(band, GF_Write, 0, y, fineSide, 1, row.data(), fineSide, 1, GDT_Float32, 0,
                         0) != CE_None) {
            std::fprintf(stderr, "import-bench: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    GDALClose(grid);
}

void print(const char* name, const Cost& cost);

// The map's grid around a UTM point, as the tool makes it for --centre-xy.
std::string gridAround(double x, double y) {
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    OGRSpatialReferenceH wgs84 = OSRCloneGeogCS(utm);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH toLatLon = OCTNewCoordinateTransformation(utm, wgs84);
    double lon = x;
    double lat = y;
    OCTTransform(toLatLon, 1, &lon, &lat, nullptr);
    OCTDestroyCoordinateTransformation(toLatLon);
    OSRRelease(wgs84);
    OSRRelease(utm);
    char grid[200];
    std::snprintf(grid, sizeof grid,
                  "+proj=aeqd +lat_0=%.12f +lon_0=%.12f +x_0=0 +y_0=0 +datum=WGS84 +units=m "
                  "+no_defs",
                  lat, lon);
    return grid;
}

// The 8 m grid against gdalwarp at two map sizes.
int runFine(const std::string& tool, const std::string& dir) {
    const std::string dem = dir + "/fine.bil";
    writeFineGrid(dem);
    const double middleX = fineWest + fineCell * fineSide / 2.0;
    const double middleY = fineNorth - fineCell * fineSide / 2.0;
    const std::string grid = gridAround(middleX, middleY);
    char centre[100];
    std::snprintf(centre, sizeof centre, "%.3f,%.3f", middleX, middleY);
    for (const int size : {4097, 1025}) {
        const double spacing = 61440.0 / (size - 1);
        const std::string edge = std::to_string(30720.0 + spacing / 2.0);
        const std::string side = std::to_string(size);
        const Cost tool1 = run({tool, "import", "-i", dem, "-o", dir + "/tool.raw", "--centre-xy",
                                centre, "--size", side});
        const Cost warp = run({"gdalwarp", "-q", "-overwrite", "-t_srs", grid, "-te", "-" + edge,
                               "-" + edge, edge, edge, "-ts", side, side, "-r", "cubic", "-of",
                               "ENVI", dem, dir + "/gdal.raw"});
        const std::string name = "fine8m_" + side;
        print((name + "_tool").c_str(), tool1);
        print((name + "_gdalwarp").c_str(), warp);
        std::printf("%s_cpu_ratio %.2f\n%s_peak_ratio %.2f\n", name.c_str(), tool1.cpuS / warp.cpuS,
                    name.c_str(), tool1.peakMib / warp.peakMib);
        std::fflush(stdout);
    }
    for (const char* name : {"fine.bil", "fine.hdr", "fine.prj", "fine.bil.aux.xml", "tool.raw",
                             "gdal.raw", "gdal.hdr", "gdal.raw.aux.xml"}) {
        std::remove((dir + "/" + name).c_str());
    }
    return 0;
}

// 1 m tiles as lidar comes: 16 x 16 DEFLATE GeoTIFFs (floating-point predictor) of 3840 x 3840
// floats in UTM zone 32, over the whole 61.44 km window; the same hills as the 8 m grid.
constexpr int lidarTiles = 16;
constexpr int lidarSide = 3840;
constexpr double lidarWest = 400000.0;
constexpr double lidarNorth = 5200000.0;

std::string lidarTile(const std::string& dir, int row, int column) {
    char name[64];
    std::snprintf(name, sizeof name, "/t%02d_%02d.tif", row, column);
    return dir + name;
}

// The hills as sums of products, so that each sample costs a few multiplications rather than
// four sines: 3.8 billion samples.
void writeLidarTile(const std::string& path, int row, int column) {
    const double x0 = lidarSide * column;
    const double y0 = lidarSide * row;
    std::vector<double> sx(lidarSide), s2x(lidarSide), c2x(lidarSide), s3x(lidarSide),
        c3x(lidarSide);
    for (int i = 0; i < lidarSide; ++i) {
        const double x = x0 + i;
        sx[i] = 500.0 * std::sin(x / 2100.0);
        s2x[i] = std::sin(x / 430.0);
        c2x[i] = std::cos(x / 430.0);
        s3x[i] = std::sin(3.0 * x / 90.0);
        c3x[i] = std::cos(3.0 * x / 90.0);
    }
    std::vector<float> values(static_cast<std::size_t>(lidarSide) * lidarSide);
    for (int j = 0; j < lidarSide; ++j) {
        const double y = y0 + j;
        const double cy = std::cos(y / 1700.0);
        const double s2y = 120.0 * std::sin(2.0 * y / 430.0);
        const double c2y = 120.0 * std::cos(2.0 * y / 430.0);
        const double sy = 15.0 * std::sin(y / 90.0);
        const double c3y = 15.0 * std::cos(y / 90.0);
        float* out = values.data() + static_cast<std::size_t>(j) * lidarSide;
        for (int i = 0; i < lidarSide; ++i) {
            // sin(a + b) and cos(a - b) spelled out.
            out[i] = static_cast<float>(900.0 + sx[i] * cy + s2x[i] * c2y + c2x[i] * s2y +
                                        c3x[i] * c3y + s3x[i] * sy);
        }
    }
    const char* options[] = {"COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=YES", nullptr};
    const std::string partial = path + ".part";
    GDALDatasetH tile = GDALCreate(GDALGetDriverByName("GTiff"), partial.c_str(), lidarSide,
                                   lidarSide, 1, GDT_Float32, const_cast<char**>(options));
    double transform[6] = {lidarWest + x0, 1.0, 0, lidarNorth - y0, 0, -1.0};
    GDALSetGeoTransform(tile, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32632);
    GDALSetSpatialRef(tile, srs);
    OSRRelease(srs);
    if (GDALRasterIO(GDALGetRasterBand(tile, 1), GF_Write, 0, 0, lidarSide, lidarSide,
                     values.data(), lidarSide, lidarSide, GDT_Float32, 0, 0) != CE_None) {
        std::fprintf(stderr, "import-bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    GDALClose(tile);
    std::rename(partial.c_str(), path.c_str());
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The tiles missing from DIR, written by two processes at a low priority; the ones there are
// kept, since writing them all takes a long while.
void writeLidarTiles(const std::string& dir) {
    GDALAllRegister();
    std::vector<pid_t> children;
    for (int worker = 0; worker < 2; ++worker) {
        const pid_t child = fork();
        if (child == 0) {
            setpriority(PRIO_PROCESS, 0, 10);
            for (int index = worker; index < lidarTiles * lidarTiles; index += 2) {
                const std::string path = lidarTile(dir, index / lidarTiles, index % lidarTiles);
                if (!exists(path)) {
                    writeLidarTile(path, index / lidarTiles, index % lidarTiles);
                }
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "import-bench: cannot write the tiles\n");
            std::exit(1);
        }
    }
}

// The 1 m tiles against gdalwarp over a mosaic of them (gdalbuildvrt), at N = 4097; the
// tiles stay in DIR for the next run, the maps are removed.
int runLidar(const std::string& tool, const std::string& dir) {
    writeLidarTiles(dir);
    double disk = 0.0;
    std::vector<std::string> toolCommand = {tool, "import", "-o", dir + "/tool.raw"};
    std::vector<std::string> vrtCommand = {"gdalbuildvrt", "-q", "-overwrite", dir + "/all.vrt"};
    for (int row = 0; row < lidarTiles; ++row) {
        for (int column = 0; column < lidarTiles; ++column) {
            const std::string path = lidarTile(dir, row, column);
            struct stat info = {};
            stat(path.c_str(), &info);
            disk += static_cast<double>(info.st_size);
            toolCommand.insert(toolCommand.end(), {"-i", path});
            vrtCommand.push_back(path);
        }
    }
    const double half = lidarSide * lidarTiles / 2.0;
    const double middleX = lidarWest + half;
    const double middleY = lidarNorth - half;
    char centre[100];
    std::snprintf(centre, sizeof centre, "%.3f,%.3f", middleX, middleY);
    toolCommand.insert(toolCommand.end(), {"--centre-xy", centre, "--size", "4097"});
    const std::string edge = std::to_string(30720.0 + 7.5);
    run(vrtCommand);
    const Cost tool1 = run(toolCommand);
    const Cost warp = run({"gdalwarp", "-q", "-overwrite", "-t_srs", gridAround(middleX, middleY),
                           "-te", "-" + edge, "-" + edge, edge, edge, "-ts", "4097", "4097", "-r",
                           "cubic", "-of", "ENVI", dir + "/all.vrt", dir + "/gdal.raw"});
    std::printf("lidar1m_tiles_gib %.2f\n", disk / (1024.0 * 1024.0 * 1024.0));
    print("lidar1m_4097_tool", tool1);
    print("lidar1m_4097_gdalwarp", warp);
    std::printf("lidar1m_4097_cpu_ratio %.2f\nlidar1m_4097_peak_ratio %.2f\n",
                tool1.cpuS / warp.cpuS, tool1.peakMib / warp.peakMib);
    for (const char* name : {"all.vrt", "tool.raw", "gdal.raw", "gdal.hdr", "gdal.raw.aux.xml"}) {
        std::remove((dir + "/" + name).c_str());
    }
    return 0;
}

void print(const char* name, const Cost& cost) {
    std::printf("%s_cpu_s %.2f\n%s_peak_mib %.0f\n", name, cost.cpuS, name, cost.peakMib);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "";
    if (argc != 3 && !(argc == 4 && (mode == "fine" || mode == "lidar"))) {
        std::fprintf(stderr, "usage: import-bench KESTAVO_MAP DIR [fine | lidar]\n");
        return 2;
    }
    const std::string tool = argv[1];
    const std::string dir = argv[2];
    if (mode == "fine") {
        return runFine(tool, dir);
    }
    if (mode == "lidar") {
        return runLidar(tool, dir);
    }
    const std::string dem = dir + "/dem.tif";
    writeTile(dem);

    // The tool's grid: azimuthal equidistant around the centre on the raster's datum, 15 m a
    // sample, sample centres from -30720 to 30720.
    const char* const centre = "46.5,7.5";
    const std::string grid = "+proj=aeqd +lat_0=46.5 +lon_0=7.5 +x_0=0 +y_0=0 +datum=WGS84 "
                             "+units=m +no_defs";
    const Cost tool1 =
        run({tool, "import", "-i", dem, "-o", dir + "/tool.raw", "--centre", centre});
    const Cost fill = run({"gdal_fillnodata.py", "-q", "-md", "1000", dem, dir + "/filled.tif"});
    const Cost warp = run({"gdalwarp", "-q", "-overwrite", "-t_srs", grid, "-te", "-30727.5",
                           "-30727.5", "30727.5", "30727.5", "-ts", "4097", "4097", "-r", "cubic",
                           "-of", "ENVI", dir + "/filled.tif", dir + "/gdal.raw"});
    // The map 7.8 km further east reaches past the tile's edge by a sliver (0.3% of it).
    const Cost sliver =
        run({tool, "import", "-i", dem, "-o", dir + "/sliver.raw", "--centre", "46.5,7.602"});
    print("tool", tool1);
    print("gdal_fillnodata", fill);
    print("gdalwarp", warp);
    const Cost pipeline{fill.cpuS + warp.cpuS, std::max(fill.peakMib, warp.peakMib)};
    print("gdal_pipeline", pipeline);
    std::printf("cpu_ratio %.2f\npeak_ratio %.2f\n", tool1.cpuS / pipeline.cpuS,
                tool1.peakMib / pipeline.peakMib);
    print("tool_sliver_beyond", sliver);
    return 0;
}
