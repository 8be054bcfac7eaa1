#pragma once

#include "generate/Random.h"

#include <cstdint>

namespace kestavo::map {

// 2-D gradient (Perlin-style) noise on the integer lattice. Smooth everywhere, zero at lattice
// points, values roughly in [-1, 1]. Uses only + - * and truncation, so results are
// bit-identical on every IEEE machine. Inline because the generator calls it a dozen times
// per sample.
class GradientNoise {
public:
    explicit GradientNoise(std::uint32_t seed = 0) : seed(seed) {}

    // The corner gradients of the last cell visited. Neighbouring samples nearly always fall
    // in the same cell, so keeping one of these per caller skips most of the hashing without
    // changing any result.
    struct Cell {
        std::int32_t ix = INT32_MIN;
        std::int32_t iy = INT32_MIN;
        const double* g[4] = {};
    };

    double operator()(double x, double y) const {
        Cell cell;
        return (*this)(x, y, cell);
    }

    double operator()(double x, double y, Cell& cell) const {
        const std::int32_t ix = floorToInt(x);
        const std::int32_t iy = floorToInt(y);
        const double dx = x - static_cast<double>(ix);
        const double dy = y - static_cast<double>(iy);
        if (ix != cell.ix || iy != cell.iy) {
            enter(ix, iy, cell);
        }

        const double n00 = cell.g[0][0] * dx + cell.g[0][1] * dy;
        const double n10 = cell.g[1][0] * (dx - 1.0) + cell.g[1][1] * dy;
        const double n01 = cell.g[2][0] * dx + cell.g[2][1] * (dy - 1.0);
        const double n11 = cell.g[3][0] * (dx - 1.0) + cell.g[3][1] * (dy - 1.0);

        const double u = fade(dx);
        const double v = fade(dy);
        const double bottom = n00 + u * (n10 - n00);
        const double top = n01 + u * (n11 - n01);
        return outputScale * (bottom + v * (top - bottom));
    }

private:
    // Sixteen unit vectors, 22.5 degrees apart and offset from the axes so no octave lines up
    // with the sample grid. Written out so no libm call can change them.
    static constexpr double gradients[16][2] = {
        {0.98078528040323043, 0.19509032201612825},   {0.83146961230254524, 0.55557023301960218},
        {0.55557023301960218, 0.83146961230254524},   {0.19509032201612825, 0.98078528040323043},
        {-0.19509032201612825, 0.98078528040323043},  {-0.55557023301960218, 0.83146961230254524},
        {-0.83146961230254524, 0.55557023301960218},  {-0.98078528040323043, 0.19509032201612825},
        {-0.98078528040323043, -0.19509032201612825}, {-0.83146961230254524, -0.55557023301960218},
        {-0.55557023301960218, -0.83146961230254524}, {-0.19509032201612825, -0.98078528040323043},
        {0.19509032201612825, -0.98078528040323043},  {0.55557023301960218, -0.83146961230254524},
        {0.83146961230254524, -0.55557023301960218},  {0.98078528040323043, -0.19509032201612825},
    };
    // Unit gradients peak near sqrt(1/2); stretch the output to about [-1, 1].
    static constexpr double outputScale = 1.4142135623730951;

    // floor() is a library call on baseline x86-64; truncation plus a fix-up is exact.
    static std::int32_t floorToInt(double v) {
        const auto i = static_cast<std::int32_t>(v);
        return v < static_cast<double>(i) ? i - 1 : i;
    }
    static double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

    void enter(std::int32_t ix, std::int32_t iy, Cell& cell) const {
        const std::uint32_t x0 = spreadX(ix);
        const std::uint32_t x1 = spreadX(ix + 1);
        const std::uint32_t y0 = spreadY(iy);
        const std::uint32_t y1 = spreadY(iy + 1);
        cell.ix = ix;
        cell.iy = iy;
        cell.g[0] = gradients[mixLattice(seed, x0, y0) >> 28];
        cell.g[1] = gradients[mixLattice(seed, x1, y0) >> 28];
        cell.g[2] = gradients[mixLattice(seed, x0, y1) >> 28];
        cell.g[3] = gradients[mixLattice(seed, x1, y1) >> 28];
    }

    std::uint32_t seed;
};

} // namespace kestavo::map
