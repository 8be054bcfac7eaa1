#pragma once

#include "height_grid.h"

#include <cstdint>
#include <functional>

namespace kestavo::map {

// World units between neighbouring samples: the game's collision grid spacing.
constexpr double kSampleSpacing = 15.0;
constexpr int kDefaultMapSize = 4097;
constexpr std::uint64_t kDefaultSeed = 1;

struct GeneratorOptions {
    std::uint64_t seed = kDefaultSeed;
    int size = kDefaultMapSize;
    unsigned threads = 0; // 0: one per hardware thread
};

// Called on the calling thread with the finished fraction, 0 to 1.
using ProgressFn = std::function<void(double)>;

// Samples the landscape 15 units apart, centred on the world origin, so a smaller odd size
// is exactly the middle of a larger map. The result does not depend on the thread count.
HeightGrid generateLandscape(const GeneratorOptions& options, const ProgressFn& progress = {});

} // namespace kestavo::map
