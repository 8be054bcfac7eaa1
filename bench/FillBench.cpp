// The map tool's fill of missing heights, timed and judged: how long the membrane fill takes on
// a whole map, and the steepest step it leaves against GDAL's fill of the same hole. Prints
// "metric value" lines.
//
// Usage: fill-bench time      a 4097 x 4097 window whose east third is unknown
//        fill-bench compare   a 16 x 10 km hole and a missing east side at 15 m per sample,
//                             filled by the membrane and by GDALFillNodata (as it was used,
//                             and with two smoothing passes)
#include "FillGrid.h"
#include "heightfile/Format.h"
#include "import/Gdal.h"
#include "import/MembraneFill.h"

#include <gdal_alg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace kestavo::map;
using maptest::cut;
using maptest::FillGrid;
using maptest::hills;
using maptest::steepestStep;

namespace {

struct Timed {
    double wallMs;
    double cpuMs;
};

template <typename Work> Timed timed(Work work) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    work();
    return {
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
}

std::vector<float> gdalFill(const FillGrid& w, int smoothing) {
    GdalDataset heights = createMemoryRaster(w.width, w.height, GDT_Float32);
    GdalDataset mask = createMemoryRaster(w.width, w.height, GDT_Byte);
    std::vector<float> values = w.values;
    std::vector<unsigned char> valid(w.known.size());
    std::transform(w.known.begin(), w.known.end(), valid.begin(),
                   [](unsigned char k) { return k != 0 ? 255 : 0; });
    GDALRasterBandH band = GDALGetRasterBand(heights.get(), 1);
    GDALRasterBandH maskBand = GDALGetRasterBand(mask.get(), 1);
    const char* options[] = {"TEMP_FILE_DRIVER=MEM", nullptr};
    if (GDALRasterIO(band, GF_Write, 0, 0, w.width, w.height, values.data(), w.width, w.height,
                     GDT_Float32, 0, 0) != CE_None ||
        GDALRasterIO(maskBand, GF_Write, 0, 0, w.width, w.height, valid.data(), w.width, w.height,
                     GDT_Byte, 0, 0) != CE_None ||
        GDALFillNodata(band, maskBand, static_cast<double>(w.width) + w.height, 0, smoothing,
                       const_cast<char**>(options), nullptr, nullptr) != CE_None ||
        GDALRasterIO(band, GF_Read, 0, 0, w.width, w.height, values.data(), w.width, w.height,
                     GDT_Float32, 0, 0) != CE_None) {
        std::fprintf(stderr, "fill-bench: GDAL's fill failed: %s\n", lastGdalError().c_str());
        std::exit(1);
    }
    return values;
}

} // namespace

int main(int argc, char** argv) {
    const bool time = argc == 2 && std::strcmp(argv[1], "time") == 0;
    const bool compare = argc == 2 && std::strcmp(argv[1], "compare") == 0;
    if (!time && !compare) {
        std::fprintf(stderr, "usage: fill-bench time | compare\n");
        return 2;
    }
    if (time) {
        const int size = heightfile::defaultSide;
        const FillGrid w = cut(size, size, hills, [&](int x, int) { return x < size * 2 / 3; });
        // The least of three rounds: on a shared machine the others carry its load.
        std::vector<float> values;
        Timed t{INFINITY, INFINITY};
        for (int round = 0; round < 3; ++round) {
            values = w.values;
            const Timed r = timed([&] { fillMembrane(values, size, size, w.known); });
            t = {std::min(t.wallMs, r.wallMs), std::min(t.cpuMs, r.cpuMs)};
        }
        std::printf("membrane_fill_ms %.0f\nmembrane_fill_cpu_ms %.0f\n", t.wallMs, t.cpuMs);
        std::printf("membrane_step_ratio %.3f\n",
                    steepestStep(w, values, true) / steepestStep(w, w.values, false));
        return 0;
    }
    startGdal();
    const FillGrid w = cut(1300, 800, hills, [](int x, int y) {
        const bool hole = x >= 30 && x < 1097 && y >= 60 && y < 727;
        return !hole && x < 1150;
    });
    const float data = steepestStep(w, w.values, false);
    std::printf("data_steepest_step_m %.2f\n", data);
    std::vector<float> membrane = w.values;
    const Timed t = timed([&] { fillMembrane(membrane, w.width, w.height, w.known); });
    std::printf("membrane_ms %.0f\nmembrane_steepest_step_m %.2f\n", t.wallMs,
                steepestStep(w, membrane, true));
    for (int smoothing : {0, 2}) {
        std::vector<float> gdal;
        const Timed g = timed([&] { gdal = gdalFill(w, smoothing); });
        std::printf("gdal_smoothing%d_ms %.0f\ngdal_smoothing%d_steepest_step_m %.2f\n", smoothing,
                    g.wallMs, smoothing, steepestStep(w, gdal, true));
    }
    return 0;
}
