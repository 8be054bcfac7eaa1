/*
 * Turns a requested centre into a square metric grid around it. makeLocalGrid copies the raster's
 * coordinate system with x first, and locateCentre uses that copy to express the centre both in
 * raster coordinates and as longitude and latitude. The longitude and latitude become the origin
 * of an azimuthal equidistant projection on the raster's datum, and the pixel transform is then
 * laid symmetrically about that origin. Failed conversions and a centre off the raster end in a
 * MapError.
 */
#include "import/LocalGrid.h"

#include "cli/Errors.h"
#include "heightfile/Format.h"
#include "import/RasterFile.h"

#include <cmath>
#include <cstdio>

namespace kestavo::map {
namespace {

// Holds pixel positions, map coordinates or degrees alike; for degrees x is the longitude, the
// reverse of MapCentre's order.
struct Point {
    double x;
    double y;
};

Point transformPoint(OGRCoordinateTransformationH transformation, Point p,
                     const std::string& what) {
    // Both tests are needed, since a point that cannot be projected may also show up as an
    // infinite coordinate.
    if (OCTTransform(transformation, 1, &p.x, &p.y, nullptr) == 0 || !std::isfinite(p.x) ||
        !std::isfinite(p.y)) {
        throw MapError("cannot convert " + what + ": " + lastGdalError());
    }
    return p;
}

std::string describeCentre(const MapCentre& centre) {
    char text[120];
    if (centre.kind == MapCentre::Kind::LatLon) {
        std::snprintf(text, sizeof text, "latitude %.6f, longitude %.6f", centre.first,
                      centre.second);
    } else {
        std::snprintf(text, sizeof text, "X %.3f, Y %.3f", centre.first, centre.second);
    }
    return text;
}

// GDAL's affine transform applied to a point.
Point apply(const std::array<double, 6>& t, Point p) {
    return {t[0] + t[1] * p.x + t[2] * p.y, t[3] + t[4] * p.x + t[5] * p.y};
}

bool onRaster(const RasterFile& raster, Point onMap) {
    const Point pixel = apply(raster.mapToPixel(), onMap);
    // Pixel positions are continuous and count from the raster's outer corner, so both borders
    // belong to it: on a raster 100 wide, 100.0 is its right edge.
    return pixel.x >= 0.0 && pixel.x <= raster.width() && pixel.y >= 0.0 &&
           pixel.y <= raster.height();
}

// A longitude from -180 to 180.
double wrapLongitude(double longitude) {
    // 190 gives 190 - 360 * floor(370 / 360) = -170. Exactly 180 becomes -180.
    return longitude - 360.0 * std::floor((longitude + 180.0) / 360.0);
}

// The centre in longitude and latitude, on the raster's datum, and `onMap` in the raster's
// coordinates; throws when the raster does not cover it. A latitude/longitude raster may run
// from 0 to 360 and a centre be given either way, so a longitude is also tried a turn off.
Point locateCentre(const RasterFile& raster, OGRSpatialReferenceH rasterSrs,
                   const MapCentre& centre, Point& onMap) {
    SpatialReference geographic(OSRCloneGeogCS(rasterSrs));
    if (!geographic) {
        throw MapError(raster.path() + "'s coordinate system has no latitude and longitude");
    }
    // Without this, systems defined latitude first would swap x and y in both transformations
    // below.
    OSRSetAxisMappingStrategy(geographic.get(), OAMS_TRADITIONAL_GIS_ORDER);
    const Transformation toGeographic =
        makeTransformation(rasterSrs, geographic.get(), raster.path() + "'s coordinates");
    const Transformation fromGeographic =
        makeTransformation(geographic.get(), rasterSrs, "latitude and longitude");
    Point lonLat{};
    switch (centre.kind) {
    case MapCentre::Kind::RasterMiddle:
        // Half the size is the true middle in corner-based pixels: for a width of 101 it is 50.5,
        // the centre of pixel 50.
        onMap = apply(raster.pixelToMap(), {raster.width() / 2.0, raster.height() / 2.0});
        lonLat = transformPoint(toGeographic.get(), onMap, "the raster's middle");
        break;
    case MapCentre::Kind::LatLon:
        lonLat = {centre.second, centre.first};
        onMap = transformPoint(fromGeographic.get(), lonLat, describeCentre(centre));
        break;
    case MapCentre::Kind::RasterXy:
        onMap = {centre.first, centre.second};
        lonLat = transformPoint(toGeographic.get(), onMap, describeCentre(centre));
        break;
    }
    if (OSRIsGeographic(rasterSrs) != 0) {
        // No turn is tried first, so a centre already on the raster stays as it is. On a raster
        // from 0 to 360, -10 fails unturned and is found at 350. A projected raster is left out
        // because its x does not repeat every 360 units.
        for (const double turn : {0.0, 360.0, -360.0, 720.0, -720.0}) {
            const Point turned{onMap.x + turn, onMap.y};
            if (onRaster(raster, turned)) {
                onMap = turned;
                break;
            }
        }
    }
    if (!onRaster(raster, onMap)) {
        throw MapError(raster.path() + " does not cover the centre " + describeCentre(centre));
    }
    return {wrapLongitude(lonLat.x), lonLat.y};
}

} // namespace

LocalGrid makeLocalGrid(const RasterFile& raster, const MapCentre& centre, int size) {
    const SpatialReference rasterSrs = cloneWithGisAxisOrder(GDALGetSpatialRef(raster.dataset()));
    Point onMap{};
    const Point lonLat = locateCentre(raster, rasterSrs.get(), centre, onMap);
    LocalGrid grid;
    // This x keeps any turn added above while the longitude is wrapped, so the two can differ: 350
    // here goes with a longitude of -10.
    grid.rasterX = onMap.x;
    grid.rasterY = onMap.y;
    grid.latitude = lonLat.y;
    grid.longitude = lonLat.x;
    grid.size = size;
    // Starting from the raster's own geographic system keeps its datum, so the latitude and
    // longitude found above fit the projection unchanged. The zero false easting and northing put
    // the centre at 0, 0.
    grid.srs.reset(OSRCloneGeogCS(rasterSrs.get()));
    if (OSRSetAE(grid.srs.get(), grid.latitude, grid.longitude, 0.0, 0.0) != OGRERR_NONE ||
        OSRSetLinearUnits(grid.srs.get(), SRS_UL_METER, 1.0) != OGRERR_NONE) {
        throw MapError("cannot set up a projection around the centre: " + lastGdalError());
    }
    OSRSetAxisMappingStrategy(grid.srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    // Sample centres run from -landscapeWidth / 2 to +landscapeWidth / 2; GDAL's pixels are
    // areas, so the grid's outer edge lies half a spacing further out.
    const double spacing = heightfile::sampleSpacing(size);
    // With a width of 4 and 5 samples the spacing is 1 and the edge 2.5: five pixels span -2.5 to
    // 2.5 and their centres fall on -2, -1, 0, 1 and 2.
    const double edge = heightfile::landscapeWidth / 2.0 + spacing / 2.0;
    // The origin is the north-west corner, and the negative row step makes y fall as rows go
    // south.
    grid.transform = {-edge, spacing, 0.0, edge, 0.0, -spacing};
    return grid;
}

} // namespace kestavo::map
