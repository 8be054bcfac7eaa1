#pragma once

#include "heightfile/Format.h"
#include "heightmap/HeightGrid.h"

#include <cstdint>
#include <functional>

namespace kestavo::map {

// World units between neighbouring samples of generated terrain, whatever the map size: the
// game's spacing for the default size. The game stretches a smaller map, so its hills come
// out wider (a larger one, narrower).
constexpr double terrainSpacing = heightfile::sampleSpacing(heightfile::defaultSide);

constexpr std::uint64_t defaultSeed = 1;

struct GeneratorOptions {
    std::uint64_t seed = defaultSeed;
    int size = heightfile::defaultSide;
    unsigned threads = 0; // 0: one per hardware thread
};

// Called with the finished fraction, 0 to 1, rising, from any of the working threads but never
// from two at once. What it throws stops the work and is passed on.
using ProgressFn = std::function<void(double)>;

// Samples the landscape terrainSpacing apart, centred on the world origin, so a smaller odd
// size is exactly the middle of a larger map. The result does not depend on the thread count.
HeightGrid generateLandscape(const GeneratorOptions& options, const ProgressFn& progress = {});

} // namespace kestavo::map
