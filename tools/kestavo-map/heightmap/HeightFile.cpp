/*
 * Turns a height file into a HeightGrid and back, moving the samples through a fixed-size byte
 * buffer so that the raw bytes of a large map are never held whole beside its floats. Reading
 * derives the grid's side from the file length alone, checks it, and then fills the heights run by
 * run. The two byte-order functions do the conversion in both directions and keep no state.
 */
#include "heightmap/HeightFile.h"

#include "cli/Errors.h"
#include "heightfile/Format.h"
#include "heightmap/InputFile.h"
#include "heightmap/SafeFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestavo::map {
namespace {

// 262,144 samples, so each buffer below takes 1 MiB.
constexpr std::size_t chunkSamples = 1 << 18;

} // namespace

// For 103 bytes the largest square is 5 x 5: size 5, samples 25, and 103 - 100 = 3 trailing bytes.
HeightFileLayout layoutForBytes(std::uint64_t bytes) {
    HeightFileLayout layout;
    layout.bytes = bytes;
    layout.size = heightfile::sideForBytes(bytes);
    layout.samples = layout.size * layout.size;
    layout.trailingBytes = bytes - heightfile::bytesPerSample * layout.samples;
    return layout;
}

void encodeLittleEndian(const float* values, std::size_t count, unsigned char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        out[4 * i] = static_cast<unsigned char>(bits);
        out[4 * i + 1] = static_cast<unsigned char>(bits >> 8);
        out[4 * i + 2] = static_cast<unsigned char>(bits >> 16);
        out[4 * i + 3] = static_cast<unsigned char>(bits >> 24);
    }
}

void decodeLittleEndian(const unsigned char* bytes, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        // Each byte is widened before shifting; left as a promoted int, a top byte of 0x80 or more
        // would be shifted into the sign bit.
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[4 * i]) |
                                   static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        std::memcpy(&out[i], &bits, 4);
    }
}

HeightGrid readHeightFile(const std::string& path, int maxSize) {
    InputFile file(path);
    const HeightFileLayout layout = layoutForBytes(file.size());
    if (layout.size < 2) {
        throw MapError(path + " is not a height map: " + std::to_string(layout.bytes) +
                       " bytes hold fewer than 2 x 2 samples");
    }
    // This has to come before the narrowing to int and the allocation below, since both take their
    // size from the file's length.
    if (layout.size > static_cast<std::uint64_t>(maxSize)) {
        throw MapError(path + " is too large: " + std::to_string(layout.size) + " x " +
                       std::to_string(layout.size) + " samples (at most " +
                       std::to_string(maxSize) + " per side)");
    }
    HeightGrid grid;
    grid.size = static_cast<int>(layout.size);
    grid.heights.resize(static_cast<std::size_t>(layout.samples));
    std::vector<unsigned char> buffer(4 * chunkSamples);
    for (std::size_t done = 0; done < grid.heights.size();) {
        // The last run is usually short: a 4097 x 4097 map has 16,785,409 samples, which makes 64
        // full runs and one of 8,193.
        const std::size_t count = std::min(chunkSamples, grid.heights.size() - done);
        file.readExactly(buffer.data(), 4 * count);
        decodeLittleEndian(buffer.data(), count, grid.heights.data() + done);
        done += count;
    }
    return grid;
}

void writeHeights(SafeFile& file, const HeightGrid& grid) {
    std::vector<unsigned char> buffer(4 * chunkSamples);
    for (std::size_t done = 0; done < grid.heights.size();) {
        const std::size_t count = std::min(chunkSamples, grid.heights.size() - done);
        encodeLittleEndian(grid.heights.data() + done, count, buffer.data());
        file.write(buffer.data(), 4 * count);
        done += count;
    }
}

} // namespace kestavo::map
