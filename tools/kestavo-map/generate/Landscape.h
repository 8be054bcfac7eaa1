#pragma once

#include "generate/GradientNoise.h"

#include <cstdint>
#include <vector>

namespace kestavo::map {

// The height field of a generated landscape: a pure function of the seed and the world
// position, so any part of the map can be computed on any thread in any order.
class Landscape {
public:
    explicit Landscape(std::uint64_t seed);

    // What one thread remembers between samples to go faster; never changes a result.
    class Scratch {
        friend class Landscape;
        std::vector<GradientNoise::Cell> cells;
    };
    Scratch makeScratch() const;

    // Height in world units at world position (x, z).
    double height(double x, double z, Scratch& scratch) const;
    double height(double x, double z) const;

private:
    struct Octave {
        GradientNoise noise;
        double offsetX;
        double offsetY;
    };
    using Layer = std::vector<Octave>;

    double relief(double x, double z, GradientNoise::Cell* cells) const;
    static Layer makeLayer(std::uint64_t& state, int octaves);
    static double fbm(const Layer& layer, double x, double y, double gain,
                      GradientNoise::Cell* cells);
    static double ridged(const Layer& layer, double x, double y, GradientNoise::Cell* cells);

    Layer baseLayer;
    Layer ridgeLayer;
    Layer detailLayer;
    double basinDepth = 0.0;
};

} // namespace kestavo::map
