#pragma once

#include <vector>

// The landscape as the GL draws it, written out here apart from the game's own code.
namespace gltest {

// The height the GL draws at world (x, z): GL_LINEAR on a side * side texture spread over the
// landscape, texel i centred at (i + 0.5) / side, clamped to the edge.
double drawnHeight(const std::vector<float>& samples, int side, double x, double z);

// The finest patches next to the ball: 2049 vertices a side, 30 units apart, lifted to the
// filter; each cell split from its low x, low z corner to the opposite one.
double meshHeight(const std::vector<float>& samples, int side, double x, double z);

} // namespace gltest
