#pragma once

#include "heightmap/HeightFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestavo::map {

struct HeightStats {
    HeightFileLayout layout;
    std::uint64_t finiteCount = 0;
    std::uint64_t nanCount = 0;
    std::uint64_t infiniteCount = 0;
    // Finite but beyond what the game accepts; counted among the finite ones too.
    std::uint64_t hugeCount = 0;
    // Over the finite samples only; meaningful when finiteCount > 0.
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    // Height under the world origin: the middle sample, or the mean of the middle four for
    // even N. NaN when N is 0 or a middle sample is not finite.
    double centre = 0.0;

    bool usable() const { return problems().empty(); }
    // What keeps the file from being a usable height map, "; " between them, or "".
    std::string problems() const;
};

// Streams the file once; any file at all can be measured, whatever its length or content.
HeightStats measureHeightFile(const std::string& path);
// The same for samples already read from a file of that layout.
HeightStats measureHeights(const HeightFileLayout& layout, const std::vector<float>& samples);

std::string formatReport(const std::string& path, const HeightStats& stats);

} // namespace kestavo::map
