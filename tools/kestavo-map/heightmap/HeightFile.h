#pragma once

#include "heightmap/HeightGrid.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestavo::map {

// How a file of a given length is read: the largest N x N block of 4-byte samples that fits;
// whatever is left over is trailing bytes.
struct HeightFileLayout {
    std::uint64_t bytes = 0;
    std::uint64_t size = 0;
    std::uint64_t samples = 0;
    std::uint64_t trailingBytes = 0;
};

HeightFileLayout layoutForBytes(std::uint64_t bytes);

// Raw little-endian IEEE floats, no header, whatever the host byte order.
void encodeLittleEndian(const float* values, std::size_t count, unsigned char* out);
void decodeLittleEndian(const unsigned char* bytes, std::size_t count, float* out);

// Reads the N x N samples of a height file, ignoring trailing bytes. Refuses N < 2 and
// files whose N exceeds maxSize.
HeightGrid readHeightFile(const std::string& path, int maxSize);

class SafeFile;
// Writes the samples; the caller commits the file.
void writeHeights(SafeFile& file, const HeightGrid& grid);

} // namespace kestavo::map
