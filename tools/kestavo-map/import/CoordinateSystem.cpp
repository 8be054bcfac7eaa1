#include "import/CoordinateSystem.h"

#include "cli/Errors.h"
#include "import/RasterFile.h"

#include <cpl_conv.h>
#include <cpl_error.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utility>

namespace kestavo::map {
namespace {

// Drivers that read a coordinate system from a .prj beside the file.
bool readsPrj(const std::string& driver) {
    for (const char* name : {"AAIGrid", "GRASSASCIIGrid", "EHdr", "SAGA", "BT", "ENVI"}) {
        if (driver == name) {
            return true;
        }
    }
    return false;
}

std::string prjBeside(const std::string& path) {
    return CPLResetExtension(path.c_str(), "prj");
}

bool regularFile(const std::string& path, off_t* size = nullptr) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (size != nullptr) {
        *size = info.st_size;
    }
    return true;
}

// GDAL parses these addresses of the OGC's register itself; any other address it fetches.
bool localAddress(const std::string& text) {
    for (const char* prefix :
         {"http://www.opengis.net/def/crs/", "https://www.opengis.net/def/crs/",
          "http://opengis.net/def/crs/", "https://opengis.net/def/crs/"}) {
        if (text.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// GDAL reads a definition from a file named after a prefix too (ESRI::, DICT:), and a /vsi path
// there reaches the network with no "://" at all (/vsicurl/host:port/x). Such a path starts the
// text or follows a prefix's last character; within a local path (/data/vsix/a.prj) it follows
// a name's. Windows spells it with backslashes as well.
bool namesVirtualFile(const std::string& text) {
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto inName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string("._-~/\\").find(c) != std::string::npos;
    };
    for (std::size_t at = lowered.find("vsi"); at != std::string::npos;
         at = lowered.find("vsi", at + 1)) {
        if (at >= 1 && (lowered[at - 1] == '/' || lowered[at - 1] == '\\') &&
            (at == 1 || !inName(lowered[at - 2]))) {
            return true;
        }
    }
    return false;
}

std::string withoutBlanks(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])) != 0) {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])) != 0) {
        --last;
    }
    return text.substr(first, last - first);
}

} // namespace

SpatialReference parseCoordinateSystem(const std::string& option, const std::string& text) {
    startGdal();
    const std::string trimmed = withoutBlanks(text);
    if ((trimmed.find("://") != std::string::npos && !localAddress(trimmed)) ||
        namesVirtualFile(trimmed)) {
        throw UsageError("--" + option + " takes a coordinate system or a local file, not the " +
                         "network address '" + trimmed + "'");
    }
    struct stat info = {};
    if (::stat(trimmed.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        throw UsageError("--" + option + " names " + trimmed + ", which is not a regular file");
    }
    SpatialReference srs(OSRNewSpatialReference(nullptr));
    CPLErrorReset();
    if (trimmed.empty() || OSRSetFromUserInput(srs.get(), trimmed.c_str()) != OGRERR_NONE) {
        const std::string reason = lastGdalError();
        throw UsageError("--" + option + " must be a coordinate system as GDAL's -s_srs takes " +
                         "it (EPSG:32632, a PROJ string, WKT or a file holding one), not '" +
                         trimmed + "'" + (reason.empty() ? "" : ": " + reason));
    }
    return srs;
}

bool sameCoordinateSystem(OGRSpatialReferenceH a, OGRSpatialReferenceH b) {
    const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return OSRIsSameEx(a, b, options) != 0;
}

std::string describeCoordinateSystem(OGRSpatialReferenceH srs) {
    const char* name = OSRGetName(srs);
    std::string text = name != nullptr && *name != '\0' ? name : "an unnamed coordinate system";
    const char* authority = OSRGetAuthorityName(srs, nullptr);
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    if (authority != nullptr && code != nullptr) {
        text += std::string(" (") + authority + ":" + code + ")";
    }
    return text;
}

std::pair<std::string, std::string> describeBoth(OGRSpatialReferenceH a, OGRSpatialReferenceH b) {
    std::pair<std::string, std::string> names = {describeCoordinateSystem(a),
                                                 describeCoordinateSystem(b)};
    if (names.first == names.second) {
        for (auto [srs, name] : {std::pair{a, &names.first}, std::pair{b, &names.second}}) {
            char* proj = nullptr;
            if (OSRExportToProj4(srs, &proj) == OGRERR_NONE && proj != nullptr) {
                *name += std::string(", ") + withoutBlanks(proj);
            }
            CPLFree(proj);
        }
    }
    return names;
}

std::string coordinateSystemHint(const RasterFile& raster, const std::string& option) {
    std::string hint = "give it with --" + option +
                       " (EPSG:32632, a PROJ string, WKT or a file holding one, as GDAL's "
                       "-s_srs takes it)";
    const std::string driver = raster.driverName();
    if (readsPrj(driver)) {
        return hint + " or in " + prjBeside(raster.path()) + " beside it";
    }
    if (driver == "XYZ") {
        // gdal_edit.py cannot write to an XYZ file, but GDAL reads the side file.
        return hint + " or in " + raster.path() + ".aux.xml beside it (<PAMDataset><SRS>" +
               "EPSG:32632</SRS></PAMDataset>)";
    }
    return hint + " or add it to the file (gdal_edit.py -a_srs EPSG:32632 " + raster.path() + ")";
}

std::string readSidePrj(RasterFile& raster) {
    if (raster.georeferenced() || !raster.placed() || !readsPrj(raster.driverName())) {
        return "";
    }
    std::string path = prjBeside(raster.path());
    off_t size = 0;
    // A .prj is a line or two of text; anything far larger is not one.
    constexpr off_t largestPrj = off_t{64} * 1024;
    if (!regularFile(path, &size) || size > largestPrj) {
        return "";
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    std::string line;
    while (std::getline(file, line)) {
        text << withoutBlanks(line);
    }
    const std::string wkt = text.str();
    SpatialReference srs(OSRNewSpatialReference(nullptr));
    // WKT only: a data file never gets GDAL to fetch or open anything by a name it gives.
    char* cursor = const_cast<char*>(wkt.c_str());
    if (wkt.empty() || OSRImportFromWkt(srs.get(), &cursor) != OGRERR_NONE) {
        return "";
    }
    raster.assignSpatialRef(srs.get());
    return path;
}

} // namespace kestavo::map
