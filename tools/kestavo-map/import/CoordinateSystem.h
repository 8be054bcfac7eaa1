#pragma once

#include "import/Gdal.h"

#include <string>

namespace kestavo::map {

class RasterFile;

// A coordinate system as GDAL's -s_srs takes it: an EPSG code, a PROJ string, WKT (also Esri's)
// or a file holding one. Network addresses are refused, as GDAL would fetch them. Throws a
// UsageError naming `option`.
SpatialReference parseCoordinateSystem(const std::string& option, const std::string& text);

// The same coordinate system, whatever order each says its axes come in: GDAL reads the same
// system from a GeoTIFF and from an Esri .prj with its axes each way.
bool sameCoordinateSystem(OGRSpatialReferenceH a, OGRSpatialReferenceH b);

// Its name and EPSG code, as a person knows it: "WGS 84 / UTM zone 32N (EPSG:32632)".
std::string describeCoordinateSystem(OGRSpatialReferenceH srs);
// Both, told apart by their PROJ definitions when their names are the same.
std::pair<std::string, std::string> describeBoth(OGRSpatialReferenceH a, OGRSpatialReferenceH b);

// How a raster of this format is given its coordinate system, for a message that says it has
// none.
std::string coordinateSystemHint(const RasterFile& raster, const std::string& option);

// The raster's .prj, when its driver reads one and left it unread: an Esri .prj spread over
// several lines, as gdalsrsinfo -o wkt_esri writes it. Returns the file it read, or "" when it
// read none.
std::string readSidePrj(RasterFile& raster);

} // namespace kestavo::map
