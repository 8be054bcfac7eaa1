/*
 * Recognises files by their leading bytes and GDAL's complaints by their wording, so that
 * RasterFile can choose drivers and explain a refusal. The classic netCDF check runs before
 * opening and decides whether the netCDF driver is allowed at all. The format table is consulted
 * when a driver outside the allowed list claims the file, or when opening fails. In that last case
 * the damage check comes first, so a broken file is reported as damaged rather than as a refused
 * format.
 */
#include "import/RefusedFormats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>

namespace kestavo::map {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Gives at most `count` raw bytes: fewer for a shorter file, and an empty string when the file
// cannot be opened. Callers therefore have to check the length before indexing.
std::string firstBytes(const std::string& path, std::size_t count) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    std::string bytes(count, '\0');
    bytes.resize(file ? std::fread(bytes.data(), 1, count, file.get()) : 0);
    return bytes;
}

std::string lowered(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Markers must be written in lower case, since they are compared with lowered bytes; a capital
// letter in one would never match. They also end at their first zero byte, being C strings.
struct KnownFormat {
    const char* marker;  // found within the first bytes, in any case
    bool atStart;        // or only at the very start
    const char* verdict; // what follows the file name
};

// Formats a map maker may meet, refused because they reach beyond the file itself.
constexpr std::array<KnownFormat, 11> knownFormats = {{
    {"sqlite format 3", true,
     "is an SQLite database (GeoPackage, MBTiles), whose views and virtual tables run queries "
     "that may read other files; import does not read databases (export the elevation to "
     "GeoTIFF with gdal_translate)"},
    {"\x89hdf\r\n\x1a\n", true,
     "is an HDF5 file (netCDF-4, BAG, HDF-EOS), whose datasets may take their bytes from other "
     "files; import reads netCDF only in its classic forms, which hold all their data "
     "themselves (convert netCDF-4 with nccopy -k cdf5 IN.nc OUT.nc, from netcdf-bin; anything "
     "else to GeoTIFF with gdal_translate)"},
    {"\x0e\x03\x13\x01", true,
     "is an HDF4 file (HDF-EOS), whose data may be kept in other files; import does not read "
     "it (export the elevation to GeoTIFF with gdal_translate)"},
    {"ehfa_header_tag", true,
     "is an ERDAS Imagine file, which may keep its data in other files that it names (.ige, "
     ".rrd); import does not read it (export the elevation to GeoTIFF with gdal_translate)"},
    {"<gdal_wms", false,
     "is a GDAL WMS description, which fetches its data from the network; import reads only "
     "local files"},
    {"<gdal_wmts", false,
     "is a GDAL WMTS description, which fetches its data from the network; import reads only "
     "local files"},
    {"<wcs_gdal", false,
     "is a GDAL WCS description, which fetches its data from the network; import reads only "
     "local files"},
    {"<kml", false,
     "is a KML file, whose overlays name other files and network addresses; import reads only "
     "rasters that hold their heights themselves"},
    {"datasetheader begin", false,
     "is an ER Mapper header, which names the file that holds its data; give that data in a "
     "format that holds its heights itself (GeoTIFF)"},
    {"pds_version_id", false,
     "is a PDS label, which names the files that hold its data; import reads only rasters that "
     "hold their heights themselves"},
    {"isiscube", false,
     "is an ISIS cube label, which may name the files that hold its data; import reads only "
     "rasters that hold their heights themselves"},
}};

} // namespace

bool classicNetcdf(const std::string& path) {
    // Read without lowering, as the signature is exact: CDF and then a version byte of 1, 2 or 5.
    // An HDF5 file, which netCDF-4 uses, starts with other bytes and gives false.
    const std::string start = firstBytes(path, 4);
    return start.size() == 4 && start.compare(0, 3, "CDF") == 0 &&
           (start[3] == '\x01' || start[3] == '\x02' || start[3] == '\x05');
}

std::string refusedFormat(const std::string& path) {
    const std::string start = lowered(firstBytes(path, 1024));
    for (const KnownFormat& format : knownFormats) {
        const std::size_t at = start.find(format.marker);
        // The search gives the first occurrence, so a result of 0 is enough to prove a marker
        // stands at the start. Entries are tried in table order and the first match supplies the
        // verdict.
        if (at != std::string::npos && (!format.atStart || at == 0)) {
            return format.verdict;
        }
    }
    // Empty means none of these formats, and RasterFile then falls back to a more general message.
    return "";
}

bool reportsDamage(const std::string& gdalMessage) {
    const std::string message = lowered(gdalMessage);
    // Fragments are matched anywhere in the lowered message, so "truncat" covers both "Truncated"
    // and "truncation". An empty message matches nothing and gives false.
    for (const char* sign : {"truncat", "read error", "cannot read", "corrupt", "short read",
                             "end of file", "incorrect count", "seek", "failed to read",
                             "unexpected end", "not enough data", "premature"}) {
        if (message.find(sign) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace kestavo::map
