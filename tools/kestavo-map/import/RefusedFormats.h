#pragma once

#include <string>

namespace kestavo::map {

// Why a file that no input driver opened is refused: the name of a format GDAL knows but import
// does not read, and the reason, as "is a ..., which ..."; empty when the file is none of them.
// Recognised by its first bytes, since the drivers that read these formats are never loaded.
std::string refusedFormat(const std::string& path);

// Whether the file is netCDF in a classic form (CDF-1, CDF-2 or CDF-5), which holds all its data
// itself. netCDF-4 is HDF5 inside, whose datasets may take their bytes from other files
// (external storage, virtual datasets, external links), with no sign of it before the library
// reads them.
bool classicNetcdf(const std::string& path);

// Whether GDAL's message says that a file is damaged or cut short rather than of another kind.
bool reportsDamage(const std::string& gdalMessage);

} // namespace kestavo::map
