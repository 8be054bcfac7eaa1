#include "import/FilledSource.h"

#include "cli/Errors.h"
#include "cli/Numbers.h"
#include "heightfile/Repair.h"
#include "import/LocalGrid.h"
#include "import/MembraneFill.h"
#include "import/MemoryRaster.h"
#include "import/RasterFile.h"
#include "import/SourceWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestavo::map {
namespace {

// A run of the copy's pixels in one row that lie on the raster at one step apart.
struct Run {
    int first;  // pixel of the copy
    int count;  // pixels
    int column; // the raster's column of the first
};

// Where the copy's columns lie on the raster: wrapped round the Earth when the raster goes all
// round it, and nothing for those beyond its edges.
std::vector<Run> columnRuns(const RasterFile& raster, const SourceWindow& window) {
    std::vector<Run> runs;
    for (int j = 0; j < window.readWidth(); ++j) {
        int column = window.column + j * window.step;
        if (window.period > 0) {
            column = ((column % window.period) + window.period) % window.period;
        }
        if (column < 0 || column >= raster.width()) {
            continue;
        }
        Run& last = runs.empty() ? runs.emplace_back(Run{j, 0, column}) : runs.back();
        if (last.first + last.count == j && last.column + last.count * window.step == column) {
            ++last.count;
        } else {
            runs.push_back({j, 1, column});
        }
    }
    return runs;
}

// Every step-th pixel of every step-th row that lies on the raster, picked here rather than by
// GDAL's decimation so that where each one lies is known exactly; `inside` marks them.
template <typename T>
void readEveryStep(GDALRasterBandH band, const RasterFile& raster, const SourceWindow& window,
                   const std::vector<Run>& runs, GDALDataType type, std::vector<T>& out,
                   std::vector<unsigned char>* inside) {
    const int width = window.readWidth();
    std::vector<T> line;
    for (int i = 0; i < window.readHeight(); ++i) {
        const int row = window.row + i * window.step;
        if (row < 0 || row >= raster.height()) {
            continue;
        }
        for (const Run& run : runs) {
            const int span = (run.count - 1) * window.step + 1;
            line.resize(static_cast<std::size_t>(span));
            if (GDALRasterIO(band, GF_Read, run.column, row, span, 1, line.data(), span, 1, type, 0,
                             0) != CE_None) {
                throw MapError("cannot read " + raster.path() + ": " + lastGdalError());
            }
            const std::size_t base = static_cast<std::size_t>(i) * width + run.first;
            for (int j = 0; j < run.count; ++j) {
                out[base + j] = line[static_cast<std::size_t>(j) * window.step];
                if (inside != nullptr) {
                    (*inside)[base + j] = 1;
                }
            }
        }
    }
}

// Samples whose heights no map can hold, counted by their value in the file.
class UnplayableValues {
public:
    void add(float raw) {
        ++total;
        // Enough values to find the one a fill repeats; an unending variety says something else.
        constexpr std::size_t mostValues = 4096;
        if (counts.size() < mostValues || counts.count(raw) != 0) {
            ++counts[raw];
        }
    }
    // Before any resampling or filling: such a value turns the whole map to nonsense, and its
    // cost would be spent on nothing.
    void refuse(const RasterFile& raster) const {
        if (total == 0) {
            return;
        }
        auto most = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            most = it->second > most->second ? it : most;
        }
        const std::string value = formatSampleValue(most->first);
        const std::string where = std::to_string(total) + " samples under the map";
        if (most->second * 2 >= total) {
            throw MapError(raster.path() + " holds " + value + " in " + where +
                           ", no height at all: an undeclared nodata value? Declaring it "
                           "(gdal_edit.py -a_nodata " +
                           value + " " + raster.path() + ") makes them voids, which are filled");
        }
        throw MapError(raster.path() + " holds heights such as " + value + " in " + where +
                       ", beyond the game's limit of 1e6 m: check the height unit, the scale and "
                       "any undeclared nodata value");
    }

private:
    std::unordered_map<float, std::size_t> counts;
    std::size_t total = 0;
};

// Marks the voids and the pixels beyond the raster (valid 0, height NaN) and turns every other
// sample into metres; returns how many there are.
std::size_t markVoids(const RasterFile& raster, std::vector<float>& heights,
                      std::vector<unsigned char>& valid, const std::vector<unsigned char>& inside) {
    const bool int16 = GDALGetRasterDataType(raster.band()) == GDT_Int16;
    const double scale = GDALGetRasterScale(raster.band(), nullptr);
    const double offset = GDALGetRasterOffset(raster.band(), nullptr);
    const double metres = raster.heightUnit().metres;
    std::size_t voids = 0;
    UnplayableValues unheard;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (inside[i] == 0 || valid[i] == 0 || !std::isfinite(heights[i]) ||
            (int16 && heights[i] == -32768.0f)) {
            valid[i] = 0;
            heights[i] = std::numeric_limits<float>::quiet_NaN();
            ++voids;
        } else {
            valid[i] = 255;
            const double height = (heights[i] * scale + offset) * metres;
            if (std::fabs(height) > heightfile::heightLimit) {
                unheard.add(heights[i]);
            }
            heights[i] = static_cast<float>(height);
        }
    }
    unheard.refuse(raster);
    return voids;
}

// The pixel-to-map transform of the copy: its pixel j is centred on pixel column + j * step
// of the raster.
std::array<double, 6> copyTransform(const RasterFile& raster, const SourceWindow& window) {
    const std::array<double, 6>& t = raster.pixelToMap();
    const double x = window.column + 0.5 - window.step / 2.0;
    const double y = window.row + 0.5 - window.step / 2.0;
    const double step = window.step;
    return {t[0] + t[1] * x + t[2] * y, t[1] * step, t[2] * step,
            t[3] + t[4] * x + t[5] * y, t[4] * step, t[5] * step};
}

} // namespace

void checkSourceValues(const RasterFile& raster, const SourceWindow& window) {
    const auto [column, row, width, height] = window.onRaster(raster.width(), raster.height());
    if (width <= 0 || height <= 0) {
        return;
    }
    // Enough to see any fill wider than a few map samples.
    constexpr int sampleSide = 1024;
    const int across = std::min(width, sampleSide);
    const int down = std::min(height, sampleSide);
    const std::size_t count = static_cast<std::size_t>(across) * static_cast<std::size_t>(down);
    std::vector<float> values(count);
    std::vector<unsigned char> valid(count, 1);
    // NaN is a void below whatever the mask says; a mask that says no more than that is not
    // read, since reading it decodes every block of a compressed raster a second time.
    int hasNodata = 0;
    const double nodata = GDALGetRasterNoDataValue(raster.band(), &hasNodata);
    const int flags = GDALGetMaskFlags(raster.band());
    const bool maskTellsMore =
        (flags & GMF_ALL_VALID) == 0 && !(flags == GMF_NODATA && std::isnan(nodata));
    if (GDALRasterIO(raster.band(), GF_Read, column, row, width, height, values.data(), across,
                     down, GDT_Float32, 0, 0) != CE_None ||
        (maskTellsMore &&
         GDALRasterIO(GDALGetMaskBand(raster.band()), GF_Read, column, row, width, height,
                      valid.data(), across, down, GDT_Byte, 0, 0) != CE_None)) {
        throw MapError("cannot read " + raster.path() + ": " + lastGdalError());
    }
    markVoids(raster, values, valid, std::vector<unsigned char>(count, 1));
}

FilledSource readFilledSource(const RasterFile& raster, const SourceWindow& window,
                              bool seaBeyond) {
    const int width = window.readWidth();
    const int height = window.readHeight();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    FilledSource source;
    source.errorThreshold = window.errorThreshold;
    source.centreLongitude = window.centreLongitude;
    std::vector<float>& heights = source.heightValues;
    std::vector<unsigned char>& valid = source.knownValues;
    heights.assign(count, 0.0f);
    valid.assign(count, 0);
    std::vector<unsigned char> inside(count, 0);
    const std::vector<Run> runs = columnRuns(raster, window);
    readEveryStep(raster.band(), raster, window, runs, GDT_Float32, heights, &inside);
    readEveryStep(GDALGetMaskBand(raster.band()), raster, window, runs, GDT_Byte, valid, nullptr);
    const std::size_t voids = markVoids(raster, heights, valid, inside);
    if (voids == count) {
        throw MapError(raster.path() + " holds no heights within the map around the centre");
    }
    bool beyond = false;
    if (voids > 0) {
        // Voids at the raster's edge meet sea level beyond it as they would the data.
        std::vector<unsigned char> fixed = valid;
        if (seaBeyond) {
            for (std::size_t i = 0; i < count; ++i) {
                if (inside[i] == 0) {
                    heights[i] = 0.0f;
                    fixed[i] = 1;
                    beyond = true;
                }
            }
        }
        fillMembrane(heights, width, height, fixed);
    }
    if (beyond) {
        // A coast ends in a cliff down to the sea, which the warper makes from the data alone.
        for (std::size_t i = 0; i < count; ++i) {
            if (inside[i] == 0) {
                heights[i] = std::numeric_limits<float>::quiet_NaN();
            }
        }
    }
    inside = std::vector<unsigned char>();
    const std::array<double, 6> transform = copyTransform(raster, window);
    OGRSpatialReferenceH srs = GDALGetSpatialRef(raster.dataset());
    source.heights = wrapInMemoryRaster(heights.data(), width, height, GDT_Float32);
    GDALSetGeoTransform(source.heights.get(), const_cast<double*>(transform.data()));
    GDALSetSpatialRef(source.heights.get(), srs);
    if (beyond) {
        GDALSetRasterNoDataValue(GDALGetRasterBand(source.heights.get(), 1),
                                 std::numeric_limits<double>::quiet_NaN());
    }
    if (voids > 0) {
        source.known = wrapInMemoryRaster(valid.data(), width, height, GDT_Byte);
        GDALSetGeoTransform(source.known.get(), const_cast<double*>(transform.data()));
        GDALSetSpatialRef(source.known.get(), srs);
    } else {
        valid = std::vector<unsigned char>();
    }
    return source;
}

} // namespace kestavo::map
