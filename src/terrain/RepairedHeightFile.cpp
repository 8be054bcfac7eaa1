/*
 * Hands out the height buffer and its grid side, with broken samples repaired once. Each call asks
 * the cache, then searches the buffers already handled; a new one is measured, recorded, checked
 * for left-out samples and repaired before it is returned.
 */
#include "terrain/RepairedHeightFile.h"

#include "heightfile/Format.h"
#include "heightfile/Repair.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"

#include <cstdint>
#include <iostream>
#include <vector>

namespace {

// Whole samples the grid leaves out are the player's heights lost, unlike 1 to 3 stray bytes.
void reportLeftOut(const Buffer& heights, int side) {
    // The integer division drops an incomplete last sample, so stray bytes alone never cause a
    // report.
    const std::uint64_t samples = heights.data.size() / heightfile::bytesPerSample;
    // Widened before multiplying, since a side of 50000 squared would overflow int.
    const std::uint64_t used = static_cast<std::uint64_t>(side) * static_cast<std::uint64_t>(side);
    if (side < heightfile::smallestSide || samples == used) {
        return;
    }
    const std::uint64_t leftOut = samples - used;
    std::cerr << "kestavo: dat.raw holds " << samples
              << " heights, which make no square grid: the ground is made of the first " << used
              << " (" << side << " by " << side << ") and the last " << leftOut
              << (leftOut == 1 ? " is" : " are") << " left out\n";
}

} // namespace

HeightFile getHeightFile(ResourceCache& resources) {
    Buffer* heights = resources.get("dat.raw");
    // A missing file is not recorded, so a later call asks the cache again.
    if (!heights) {
        return {};
    }
    // Buffers live until the process ends, so their addresses name them for good.
    static std::vector<HeightFile> seen;
    for (const HeightFile& file : seen) {
        // Matching by address keeps a buffer from being repaired and reported a second time.
        if (file.buffer == heights) {
            return file;
        }
    }
    const HeightFile file{heights, heightfile::gridSide(heights->data.size())};
    seen.push_back(file);
    reportLeftOut(*heights, file.side);
    auto* samples = reinterpret_cast<float*>(heights->data.data());
    if (const std::size_t replaced = heightfile::repairHeights(samples, file.side)) {
        std::cerr << "kestavo: dat.raw holds " << replaced
                  << " heights that are not numbers or lie beyond +-"
                  << static_cast<long>(heightfile::heightLimit)
                  << "; they are drawn and felt at 0\n";
    }
    return file;
}
