#include "import/HeightCheck.h"

#include "cli/Errors.h"
#include "cli/Numbers.h"
#include "import/HeightUnit.h"
#include "import/RasterFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace kestavo::map {
namespace {

// The Challenger Deep is 10.9 km down and Everest 8.85 km up; anything beyond is not ground.
constexpr double deepestSeaFloor = -11000.0;
constexpr double highestPeak = 9000.0;
// Values files often fill voids with, in the file's own units.
constexpr double voidMarkers[] = {-9999.0, -99999.0, -32767.0, -32768.0, -999.0, 9999.0};
// A fill is flat: most samples within this much of its value hold it exactly.
constexpr double nearby = 50.0;
constexpr double flatShare = 0.8;
constexpr std::size_t flatSamples = 4;

struct Plateau {
    std::size_t exact = 0;  // samples at the value
    std::size_t nearly = 0; // and within `nearby` of it
    bool flat() const {
        return exact >= flatSamples &&
               static_cast<double>(exact) >= flatShare * static_cast<double>(nearly);
    }
};

Plateau plateauAt(const std::vector<float>& heights, double value) {
    const double tolerance = 1e-6 * std::fabs(value) + 1e-3;
    Plateau plateau;
    for (const float h : heights) {
        const double off = std::fabs(h - value);
        plateau.exact += off <= tolerance ? 1 : 0;
        plateau.nearly += off <= nearby ? 1 : 0;
    }
    return plateau;
}

// The value held most often by the heights beyond the Earth's range.
double mostCommonBeyond(const std::vector<float>& heights) {
    std::unordered_map<float, std::size_t> counts;
    for (const float h : heights) {
        if (h < deepestSeaFloor || h > highestPeak) {
            ++counts[h];
        }
    }
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return most != counts.end() ? most->first : 0.0;
}

// The file's own value for a height in metres, before its scale, offset and unit.
double rawValue(const RasterFile& raster, double metres) {
    const double scale = GDALGetRasterScale(raster.band(), nullptr);
    const double offset = GDALGetRasterOffset(raster.band(), nullptr);
    return (metres / raster.heightUnit().metres - offset) / (scale != 0.0 ? scale : 1.0);
}

std::string number(double value) {
    return formatSampleValue(value);
}

bool onEarth(double metres) {
    return metres >= deepestSeaFloor && metres <= highestPeak;
}

std::string nodataAdvice(const RasterFile& raster, double raw, std::size_t count) {
    return std::to_string(count) + " samples of the map hold " + number(raw) +
           ", an undeclared nodata value? Declaring it (gdal_edit.py -a_nodata " + number(raw) +
           " " + raster.path() + ") makes them voids, which are filled";
}

// Advice on the first common void marker the heights hold as a flat stretch; empty for none.
std::string markerAdvice(const std::vector<float>& metres, const RasterFile& raster, double low,
                         double high, double& fill) {
    int hasNodata = 0;
    const double declared = GDALGetRasterNoDataValue(raster.band(), &hasNodata);
    for (const double marker : voidMarkers) {
        if (hasNodata != 0 && declared == marker) {
            continue;
        }
        const double value = (marker * GDALGetRasterScale(raster.band(), nullptr) +
                              GDALGetRasterOffset(raster.band(), nullptr)) *
                             raster.heightUnit().metres;
        if (value < low - 1.0 || value > high + 1.0) {
            continue;
        }
        const Plateau plateau = plateauAt(metres, value);
        if (plateau.flat()) {
            fill = value;
            return nodataAdvice(raster, marker, plateau.exact);
        }
    }
    return "";
}

} // namespace

std::string checkHeights(const std::vector<float>& metres, const RasterFile& raster) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const float h : metres) {
        if (std::isfinite(h)) {
            low = std::min(low, static_cast<double>(h));
            high = std::max(high, static_cast<double>(h));
        }
    }
    if (!(low <= high)) {
        return "";
    }
    double markerHeight = 0.0;
    const std::string marker = markerAdvice(metres, raster, low, high, markerHeight);
    if (low >= deepestSeaFloor && high <= highestPeak) {
        return marker.empty() ? ""
                              : "warning: a flat stretch of the map lies at a value files "
                                "commonly mark voids with: " +
                                    marker;
    }
    const bool deep = low < deepestSeaFloor;
    char text[200];
    std::snprintf(text, sizeof text, "heights reach %.2f m, %s (about %s km): ", deep ? low : high,
                  deep ? "below the deepest sea floor" : "above the highest peak",
                  deep ? "-11" : "9");
    // A flat stretch at a height no place on Earth has is a fill, not ground: the map would be
    // wrong, and the line says how to put it right.
    if (!marker.empty()) {
        if (!onEarth(markerHeight)) {
            throw MapError(text + marker);
        }
        return "warning: " + (text + marker);
    }
    // Any other fill is flat too; a resampling kernel overshoots beside it.
    const double fill = mostCommonBeyond(metres);
    const Plateau plateau = plateauAt(metres, fill);
    if (plateau.flat()) {
        throw MapError(text + nodataAdvice(raster, rawValue(raster, fill), plateau.exact));
    }
    const HeightUnit& unit = raster.heightUnit();
    return "warning: " + (text + std::string("check the height unit (") +
                          (unit.name.empty() ? "none given, taken as metres" : unit.name) +
                          "), the scale and any undeclared nodata value of " + raster.path());
}

} // namespace kestavo::map
