#include "generate/Landscape.h"

#include "generate/Random.h"
#include "heightmap/StartHeight.h"

#include <algorithm>
#include <cmath>

namespace kestavo::map {
namespace {

// Wavelengths in world units. Samples are laid out 15 units apart; the largest forms span
// tens of kilometres so slopes stay long and gentle enough for a rolling ball.
constexpr double baseWavelength = 24000.0;
constexpr double ridgeWavelength = 12000.0;
constexpr double detailWavelength = 700.0;

constexpr double baseAmplitude = 1300.0;
constexpr double ridgeAmplitude = 1500.0;
constexpr double ridgeGain = 0.42;
constexpr double detailAmplitude = 25.0;

// The ball is dropped at the map centre from heightfile::dropHeight, so the centre must sit low: a
// wide, smooth bowl pulls it down to at most startHeight without changing its shape.
constexpr double basinRadius = 7000.0;

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Each octave is turned by the same odd angle (cos 0.8, sin 0.6) so lattice artefacts of
// different octaves never line up.
inline void nextOctave(double& x, double& y) {
    const double rx = 0.8 * x - 0.6 * y;
    const double ry = 0.6 * x + 0.8 * y;
    x = 2.0 * rx;
    y = 2.0 * ry;
}

} // namespace

Landscape::Landscape(std::uint64_t seed) {
    std::uint64_t state = seed;
    baseLayer = makeLayer(state, 4);
    ridgeLayer = makeLayer(state, 6);
    detailLayer = makeLayer(state, 2);

    Scratch scratch = makeScratch();
    const double raw = relief(0.0, 0.0, scratch.cells.data());
    basinDepth = std::max(0.0, raw - startHeight);
}

Landscape::Layer Landscape::makeLayer(std::uint64_t& state, int octaves) {
    Layer layer;
    for (int i = 0; i < octaves; ++i) {
        const std::uint64_t bits = splitMix64(state);
        // Offsets are exact multiples of 1/256 lattice cells, within +-128 cells.
        const double ox = static_cast<double>((bits >> 32) & 0xFFFFu) / 256.0 - 128.0;
        const double oy = static_cast<double>((bits >> 48) & 0xFFFFu) / 256.0 - 128.0;
        layer.push_back({GradientNoise(static_cast<std::uint32_t>(bits)), ox, oy});
    }
    return layer;
}

Landscape::Scratch Landscape::makeScratch() const {
    Scratch scratch;
    scratch.cells.resize(baseLayer.size() + ridgeLayer.size() + detailLayer.size());
    return scratch;
}

double Landscape::fbm(const Layer& layer, double x, double y, double gain,
                      GradientNoise::Cell* cells) {
    double sum = 0.0;
    double amplitude = 1.0;
    for (const Octave& octave : layer) {
        sum += amplitude * octave.noise(x + octave.offsetX, y + octave.offsetY, *cells++);
        amplitude *= gain;
        nextOctave(x, y);
    }
    return sum;
}

// Ridged multifractal: 1 - |noise| turns the zero lines of the noise into sharp crests with
// broad valleys between them, and each octave is weighted by the one above so fine detail
// collects on the ridges while valley floors stay smooth to roll along.
double Landscape::ridged(const Layer& layer, double x, double y, GradientNoise::Cell* cells) {
    double sum = 0.0;
    double amplitude = 1.0;
    double weight = 1.0;
    for (const Octave& octave : layer) {
        double signal =
            1.0 - std::fabs(octave.noise(x + octave.offsetX, y + octave.offsetY, *cells++));
        signal *= signal * weight;
        weight = std::min(std::max(signal * 2.0, 0.0), 1.0); // branch-free clamp
        sum += signal * amplitude;
        amplitude *= ridgeGain;
        nextOctave(x, y);
    }
    return sum;
}

double Landscape::relief(double x, double z, GradientNoise::Cell* cells) const {
    const double continent = fbm(baseLayer, x / baseWavelength, z / baseWavelength, 0.5, cells);
    cells += baseLayer.size();
    // Mountains rise where the land is already high; lowlands stay rolling.
    const double mountains = 0.2 + 0.8 * smoothstep(-0.3, 0.6, continent);
    const double ridges = ridged(ridgeLayer, x / ridgeWavelength, z / ridgeWavelength, cells);
    cells += ridgeLayer.size();
    const double detail = fbm(detailLayer, x / detailWavelength, z / detailWavelength, 0.4, cells);
    return baseAmplitude * continent + ridgeAmplitude * mountains * (ridges - 0.45) +
           detailAmplitude * detail;
}

double Landscape::height(double x, double z) const {
    Scratch scratch = makeScratch();
    return height(x, z, scratch);
}

double Landscape::height(double x, double z, Scratch& scratch) const {
    const double h = relief(x, z, scratch.cells.data());
    if (basinDepth <= 0.0) {
        return h;
    }
    // (1 - d^2/R^2)^2 is 1 at the centre with zero slope, and fades out smoothly at R.
    const double s = (x * x + z * z) / (basinRadius * basinRadius);
    if (s >= 1.0) {
        return h;
    }
    const double w = (1.0 - s) * (1.0 - s);
    return h - basinDepth * w;
}

} // namespace kestavo::map
