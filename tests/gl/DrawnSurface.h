#pragma once

#include <vector>

// The landscape as the GL draws it, worked out here apart from the game's own code, so that the
// ground tests can hold what the ball feels to what the player sees.
namespace gltest {

// The height the height texture gives at world (x, z): GL_LINEAR on a side * side texture
// spread over the landscape, texel i centred at (i + 0.5) / side, clamped to the edge.
double drawnHeight(const std::vector<float>& samples, int side, double x, double z);

// The height of the finest drawn triangles at world (x, z): 2049 vertices a side, 30 units
// apart, lifted to the texture's filter, each cell split from its low x, low z corner to the
// opposite one. These are the patches drawn round the ball.
double drawnMeshHeight(const std::vector<float>& samples, int side, double x, double z);

} // namespace gltest
