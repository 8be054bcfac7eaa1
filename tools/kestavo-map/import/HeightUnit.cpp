/*
 * Finds the factor that turns a band's heights into metres. The band's own unit name wins and is
 * looked up in a table after its spelling is evened out; without one, the dataset's coordinate
 * system is asked for its vertical unit. When neither gives a usable factor, heights count as
 * metres.
 */
#include "import/HeightUnit.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestavo::map {
namespace {

constexpr double usSurveyFoot = 1200.0 / 3937.0;

struct UnitName {
    const char* name; // lower case, words apart by single spaces
    double metres;
};

// Keys must be spelled as normalised() returns them, or they never match. The array size has to
// follow the rows: a spare entry would have a null name, which the lookup must not compare with a
// string.
constexpr std::array<UnitName, 41> unitNames = {{
    {"m", 1.0},
    {"metre", 1.0},
    {"metres", 1.0},
    {"meter", 1.0},
    {"meters", 1.0},
    {"km", 1000.0},
    {"kilometre", 1000.0},
    {"kilometres", 1000.0},
    {"kilometer", 1000.0},
    {"kilometers", 1000.0},
    {"dm", 0.1},
    {"decimetre", 0.1},
    {"decimeter", 0.1},
    {"cm", 0.01},
    {"centimetre", 0.01},
    {"centimeter", 0.01},
    {"mm", 0.001},
    {"millimetre", 0.001},
    {"millimeter", 0.001},
    {"ft", 0.3048},
    {"foot", 0.3048},
    {"feet", 0.3048},
    {"international foot", 0.3048},
    {"international feet", 0.3048},
    {"foot international", 0.3048},
    {"ft international", 0.3048},
    {"us survey foot", usSurveyFoot},
    {"us survey feet", usSurveyFoot},
    {"foot us", usSurveyFoot},
    {"feet us", usSurveyFoot},
    {"us foot", usSurveyFoot},
    {"us feet", usSurveyFoot},
    {"us ft", usSurveyFoot},
    {"ftus", usSurveyFoot},
    {"survey foot", usSurveyFoot},
    {"foot us survey", usSurveyFoot},
    {"clarke's foot", 0.3047972654},
    {"foot clarke", 0.3047972654},
    {"fathom", 1.8288},
    {"fathoms", 1.8288},
    {"fathom international", 1.8288},
}};

// "Foot_US", "foot (US survey)" and "US-ft" all become words in lower case.
std::string normalised(const std::string& name) {
    std::string words;
    for (const char c : name) {
        const bool apart = c == ' ' || c == '_' || c == '-' || c == '(' || c == ')' || c == '.' ||
                           c == ',' || c == '\t';
        if (apart) {
            // Runs of separators become one space and leading ones vanish: "foot (US survey)"
            // gives "foot us survey".
            if (!words.empty() && words.back() != ' ') {
                words += ' ';
            }
        } else {
            // tolower is undefined for negative values, which a plain char above 127 can be.
            words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (!words.empty() && words.back() == ' ') {
        words.pop_back();
    }
    return words;
}

} // namespace

HeightUnit heightUnit(GDALRasterBandH band) {
    HeightUnit unit;
    const char* bandUnit = GDALGetRasterUnitType(band);
    unit.name = bandUnit != nullptr ? bandUnit : "";
    if (unit.name.empty()) {
        GDALDatasetH dataset = GDALGetBandDataset(band);
        OGRSpatialReferenceH srs = dataset != nullptr ? GDALGetSpatialRef(dataset) : nullptr;
        // A purely horizontal system says nothing about heights, so its linear unit is not used
        // for them.
        if (srs != nullptr && (OSRIsCompound(srs) != 0 || OSRIsVertical(srs) != 0)) {
            char* name = nullptr;
            // The vertical system's own factor to metres, as PROJ knows it.
            unit.metres = OSRGetTargetLinearUnits(srs, "VERT_CS", &name);
            unit.name = name != nullptr ? name : "";
            // Written as a negation so that NaN is caught along with zero and negative factors.
            if (!(unit.metres > 0.0)) {
                unit.metres = 1.0;
            }
        }
        return unit;
    }
    const std::string key = normalised(unit.name);
    const auto found = std::find_if(unitNames.begin(), unitNames.end(),
                                    [&](const UnitName& entry) { return key == entry.name; });
    if (found == unitNames.end()) {
        // A name of separators alone counts as no name, not as an unknown unit; `metres` stays 1
        // either way.
        unit.known = key.empty();
        return unit;
    }
    unit.metres = found->metres;
    return unit;
}

} // namespace kestavo::map
