#include "terrain/RepairedHeightFile.h"

#include "heightfile/Format.h"
#include "heightfile/Repair.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"

#include <algorithm>
#include <iostream>
#include <vector>

Buffer* getHeightFile(ResourceCache& resources) {
    Buffer* heights = resources.get("dat.raw");
    if (!heights) {
        return nullptr;
    }
    // Buffers live until the process ends, so their addresses name them for good.
    static std::vector<const Buffer*> repaired;
    if (std::find(repaired.begin(), repaired.end(), heights) != repaired.end()) {
        return heights;
    }
    repaired.push_back(heights);
    const int side = heightfile::gridSide(heights->data.size());
    auto* samples = reinterpret_cast<float*>(heights->data.data());
    if (const std::size_t replaced = heightfile::repairHeights(samples, side)) {
        std::cerr << "kestavo: dat.raw holds " << replaced
                  << " heights that are not numbers or lie beyond +-"
                  << static_cast<long>(heightfile::heightLimit)
                  << "; they are drawn and felt at 0\n";
    }
    return heights;
}
