#pragma once

#include <string>

namespace kestavo::map {

// Why a file that no input driver opened is refused: the name of a format GDAL knows but import
// does not read, and the reason, as "is a ..., which ..."; empty when the file is none of them.
// Recognised by its first bytes, since the drivers that read these formats are never loaded.
std::string refusedFormat(const std::string& path);

// Whether GDAL's message says that a file is damaged or cut short rather than of another kind.
bool reportsDamage(const std::string& gdalMessage);

} // namespace kestavo::map
