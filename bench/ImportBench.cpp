// The map tool's import of a whole map against GDAL's own pipeline making the same map
// (gdal_fillnodata.py, then gdalwarp onto the tool's grid), side by side in one run: CPU time
// (user + system, all threads) and peak resident memory of each process, from wait4. Writes a
// one-arc-second latitude/longitude GeoTIFF of hills with a reservoir-sized hole into DIR, then
// imports a 4097 x 4097 map around its middle, and the same map with a sliver beyond the data.
// Prints "metric value" lines.
//
// Usage: import-bench KESTAVO_MAP DIR
#include "FillGrid.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

void print(const char* name, const Cost& cost) {
    std::printf("%s_cpu_s %.2f\n%s_peak_mib %.0f\n", name, cost.cpuS, name, cost.peakMib);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: import-bench KESTAVO_MAP DIR\n");
        return 2;
    }
    const std::string tool = argv[1];
    const std::string dir = argv[2];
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
